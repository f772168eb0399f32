// Averaging over the target and the beam: the quadrature against closed forms
// and against a brute-force sum, the sharp limit bit for bit, and bad widths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <hicap/averaging.hpp>
#include <hicap/error.hpp>
#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace {

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double phi(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI); }
// The antiderivative of Phi.
double G(double x) { return x * Phi(x) + phi(x); }

// A step of width w at E0, sigma(e) = Phi((e - E0)/w), averaged exactly: the
// beam's Gaussian widens the step to w' = sqrt(w^2 + S^2), and the target's
// uniform loss integrates Phi in closed form.
double step_mean(double E0, double w, double Elab, const hicap::Averaging& a) {
  const double wp = std::sqrt(w * w + a.beam_spread * a.beam_spread);
  if (a.target_loss == 0.0) return Phi((Elab - E0) / wp);
  return wp / a.target_loss * (G((Elab - E0) / wp) - G((Elab - a.target_loss - E0) / wp));
}

TEST(Averaging, StepLikeSigmaAgreesWithTheClosedForm) {
  struct Case {
    double DE, S, w, Elab;
  };
  const Case cases[] = {
      {4.0, 0.0, 0.05, 200.0},  {4.0, 0.0, 0.05, 198.5},  {4.0, 0.0, 0.5, 203.9},
      {0.0, 1.0, 0.05, 200.3},  {0.0, 2.5, 0.5, 195.0},   {0.0, 0.3, 0.01, 199.0},
      {4.0, 1.0, 0.05, 201.0},  {3.0, 0.2, 0.5, 197.0},   {0.5, 3.0, 0.1, 210.0},
      {4.0, 1e-4, 0.05, 202.0}, {1e-3, 0.0, 0.05, 200.0}, {6.0, 1.0, 0.05, 188.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.DE) + " " + std::to_string(c.S) + " " + std::to_string(c.w) +
                 " " + std::to_string(c.Elab));
    const hicap::Averaging a{c.DE, c.S};
    double mean = 0.0, err = 0.0;
    hicap::average_lab(a, c.Elab, 1, 1, [&](double e, double* out) { *out = Phi((e - 200.0) / c.w); },
                       &mean, &err);
    const double exact = step_mean(200.0, c.w, c.Elab, a);
    EXPECT_LE(std::fabs(mean - exact), 1e-6 * exact) << mean << " vs " << exact;
    EXPECT_LE(err, 1e-6 * exact);  // the estimate says as much
  }
}

TEST(Averaging, SharpStepUnderTheTargetIsTheFractionAboveIt) {
  // A true step at 200 MeV: the fraction of the target where the beam is above it.
  for (double Elab : {200.5, 201.0, 203.0}) {
    double mean = 0.0;
    hicap::average_lab({4.0, 0.0}, Elab, 1, 1, [](double e, double* out) { *out = e > 200.0 ? 1.0 : 0.0; },
                       &mean);
    EXPECT_NEAR(mean, (Elab - 200.0) / 4.0, 1e-9);
  }
}

const hicap::Model& model() {
  static const hicap::Model m =
      hicap::evaluate(hicap::NuclideTable::builtin(), hicap::parse_reaction("48Ca+248Cm"));
  return m;
}

TEST(Averaging, ZeroWidthsGiveTheSharpValuesBitForBit) {
  const hicap::Model& m = model();
  for (double Ecm : {170.0, m.barrier.VB, 200.25, 230.0}) {
    std::vector<double> t(81), ts(81);
    const hicap::Point s = hicap::evaluate_at(m.excitation, Ecm, 80, ts);
    const hicap::AveragedPoint p = hicap::average_at(m, Ecm, {}, hicap::Kinematics::relativistic, 80, t);
    EXPECT_EQ(p.sigma_cap, s.sigma_cap);
    EXPECT_EQ(p.sigma_hi, s.sigma_cap * s.band);
    EXPECT_EQ(p.sigma_lo, s.sigma_cap / s.band);
    EXPECT_EQ(p.sigma_T, s.sigma_T);
    EXPECT_EQ(p.mean_L, s.mean_L);
    EXPECT_EQ(t, ts);
    EXPECT_EQ(p.Ecm, Ecm);
    EXPECT_EQ(p.Ecm_mid, Ecm);
    EXPECT_EQ(p.Estar_mid, Ecm + m.energetics.Q);
  }
}

// Widths far below what the doubles around the beam's energy resolve give the
// sharp values (a quadrature over a window of a few units in the last place
// gave 0 mb, or values 1e-4 off); the narrowest resolved ones stay within the
// averages' accuracy of them. The mid-target energies are still those asked.
TEST(Averaging, WidthsTooNarrowToResolveGiveTheSharpValues) {
  const hicap::Model& m = model();
  const auto kin = hicap::Kinematics::relativistic;
  struct Case {
    double DE, S;
    bool exact;  // below the resolution: the sharp values bit for bit
  } cases[] = {
      {1e-20, 0.0, true}, {1e-13, 0.0, true}, {1e-10, 0.0, true}, {0.0, 1e-14, true},
      {0.0, 1e-10, true}, {1e-13, 1e-14, true}, {1e-7, 0.0, false}, {0.0, 1e-7, false},
      {1e-7, 1e-7, false},
  };
  for (double Ecm : {170.0, 180.0, 200.25}) {
    const hicap::AveragedPoint s = hicap::average_at(m, Ecm, {}, kin, 80);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(Ecm) + ": " + std::to_string(c.DE) + " " + std::to_string(c.S));
      const hicap::Averaging a{c.DE, c.S};
      const hicap::AveragedPoint p = hicap::average_at(m, Ecm, a, kin, 80);
      for (const auto& [got, sharp] : {std::pair{p.sigma_cap, s.sigma_cap}, std::pair{p.sigma_hi, s.sigma_hi},
                                       std::pair{p.sigma_lo, s.sigma_lo}, std::pair{p.sigma_T, s.sigma_T}}) {
        if (c.exact) {
          EXPECT_EQ(got, sharp);
        } else {
          EXPECT_NEAR(got, sharp, 1e-6 * sharp);
        }
      }
      EXPECT_EQ(p.Elab_mid, hicap::mid_target_elab(p.Elab, a));
    }
  }
  // Mixed: a target loss too narrow beside a resolved spread is the spread alone.
  const hicap::AveragedPoint spread = hicap::average_at(m, 180.0, {0.0, 1.0}, kin, 80);
  EXPECT_EQ(hicap::average_at(m, 180.0, {1e-13, 1.0}, kin, 80).sigma_cap, spread.sigma_cap);
}

// Composite Simpson on a fine grid of lab energies, an independent average of
// sigma_cap, sigma_hi, sigma_lo and sigma_T.
std::vector<double> simpson_mean(const hicap::Model& m, double Elab, const hicap::Averaging& a) {
  const hicap::LabFrame kin(m.lookup, hicap::Kinematics::relativistic);
  const double DE = a.target_loss, S = a.beam_spread;
  const double lo = Elab - DE - 14.0 * S, hi = Elab + 14.0 * S;
  auto w = [&](double e) {
    if (S == 0.0) return 1.0 / DE;
    if (DE == 0.0) return phi((e - Elab) / S) / S;
    return (Phi((e + DE - Elab) / S) - Phi((e - Elab) / S)) / DE;
  };
  const int n = 20000;
  const double h = (hi - lo) / n;
  std::vector<double> sum(4, 0.0);
  for (int i = 0; i <= n; ++i) {
    const double e = lo + i * h;
    const double c = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    const hicap::Point p = hicap::evaluate_at(m.excitation, kin.ecm(e), 40);
    const double v[] = {p.sigma_cap, p.sigma_cap * p.band, p.sigma_cap / p.band, p.sigma_T};
    for (int k = 0; k < 4; ++k) sum[k] += c * w(e) * v[k];
  }
  for (double& x : sum) x *= h / 3.0;
  return sum;
}

TEST(Averaging, ModelAverageAgreesWithABruteForceSum) {
  const hicap::Model& m = model();
  const hicap::LabFrame kin(m.lookup, hicap::Kinematics::relativistic);
  const double VB = m.barrier.VB;
  for (const hicap::Averaging a : {hicap::Averaging{4.0, 0.0}, hicap::Averaging{0.0, 1.5},
                                   hicap::Averaging{4.0, 1.0}}) {
    for (double Ecm : {VB - 6.0, VB, VB + 10.0}) {
      const double Elab = kin.elab(Ecm);
      const hicap::AveragedPoint p = hicap::average_at(m, Ecm, a, hicap::Kinematics::relativistic, 40);
      const double got[] = {p.sigma_cap, p.sigma_hi, p.sigma_lo, p.sigma_T};
      const std::vector<double> want = simpson_mean(m, Elab, a);
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-6 * want[k]) << "quantity " << k << " at " << Ecm;
      }
      // The averaged sigma differs from the sharp one where it curves.
      EXPECT_NE(p.sigma_cap, hicap::evaluate_at(m.excitation, Ecm, 40).sigma_cap);
      EXPECT_DOUBLE_EQ(p.Elab_mid, Elab - a.target_loss / 2.0);
      EXPECT_DOUBLE_EQ(p.Ecm_mid, kin.ecm(p.Elab_mid));
      EXPECT_DOUBLE_EQ(p.Estar_mid, p.Ecm_mid + m.energetics.Q);
    }
  }
}

TEST(Averaging, FarBelowTheBarrierThePartialWaveStaircaseStillConverges) {
  // There T = (erf(z) + 1)/2 moves in steps of 2^-54, so sigma_T is a staircase
  // of steps larger than itself, which no relative tolerance can be met on. The
  // average must still come out, with sigma_cap held to the tolerance: the same
  // as averaging sigma_cap alone.
  const hicap::Model& m = model();
  const hicap::LabFrame kin(m.lookup, hicap::Kinematics::relativistic);
  const double VB = m.barrier.VB;
  for (const hicap::Averaging a : {hicap::Averaging{0.0, 2.0}, hicap::Averaging{0.0, 5.0},
                                   hicap::Averaging{4.0, 1.0}, hicap::Averaging{10.0, 3.0}}) {
    for (int lmax : {20, 100}) {
      for (double Ecm : {VB - 35.0, VB - 25.0, VB - 18.0}) {
        SCOPED_TRACE(std::to_string(a.target_loss) + " " + std::to_string(a.beam_spread) + " lmax " +
                     std::to_string(lmax) + " at VB " + std::to_string(Ecm - VB));
        hicap::AveragedPoint p;
        ASSERT_NO_THROW(p = hicap::average_at(m, Ecm, a, hicap::Kinematics::relativistic, lmax));
        double alone = 0.0;
        hicap::average_lab(
            a, kin.elab(Ecm), 1, 1,
            [&](double e, double* out) { *out = hicap::evaluate_at(m.excitation, kin.ecm(e), 0).sigma_cap; },
            &alone);
        EXPECT_NEAR(p.sigma_cap, alone, 2e-9 * alone);
        EXPECT_GT(p.sigma_cap, 0.0);
        EXPECT_TRUE(std::isfinite(p.sigma_T) && p.sigma_T >= 0.0) << p.sigma_T;
      }
    }
  }
}

TEST(Averaging, BadWidthsAndATargetThickerThanTheBeamEnergyAreRefused) {
  const hicap::Model& m = model();
  for (const hicap::Averaging a : {hicap::Averaging{-1.0, 0.0}, hicap::Averaging{0.0, -0.5},
                                   hicap::Averaging{NAN, 0.0}, hicap::Averaging{0.0, INFINITY}}) {
    EXPECT_THROW(hicap::average_at(m, 200.0, a, hicap::Kinematics::relativistic, 10), hicap::InputError);
  }
  try {
    hicap::average_lab({50.0, 0.0}, 40.0, 1, 1, [](double, double* o) { *o = 1.0; }, nullptr);
    FAIL() << "a 50 MeV target loss at 40 MeV was accepted";
  } catch (const hicap::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot lose 50 MeV"), std::string::npos) << e.what();
  }
}

// A beam spread whose Gaussian (to kAveragingSpreads sd) reaches below 0 MeV
// lab, below the target's loss, is refused as a loss above the beam's energy
// is: such a weight lost its part below 0 unnormalised, or gave NaN.
TEST(Averaging, ASpreadReachingBelowZeroEnergyIsRefused) {
  const hicap::Model& m = model();
  const auto kin = hicap::Kinematics::relativistic;
  const double Elab = hicap::LabFrame(m.lookup, kin).elab(200.0);
  struct Case {
    double DE, S;
    bool refused;
  } cases[] = {
      {0.0, 1e308, true}, {0.0, Elab - 1.0, true}, {0.0, Elab / 14.0, true}, {Elab - 20.0, 2.0, true},
      {0.0, Elab / 14.0 * 0.999, false}, {Elab - 20.0, 1.4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.DE) + " " + std::to_string(c.S));
    const hicap::Averaging a{c.DE, c.S};
    if (!c.refused) {
      EXPECT_TRUE(std::isfinite(hicap::average_at(m, 200.0, a, kin, 10).sigma_cap));
      continue;
    }
    try {
      hicap::average_at(m, 200.0, a, kin, 10);
      ADD_FAILURE() << "accepted";
    } catch (const hicap::InputError& e) {
      EXPECT_EQ(e.source(), "beam spread");
      EXPECT_NE(e.reason().find("reaches below 0 MeV"), std::string::npos) << e.what();
    }
    EXPECT_THROW(hicap::average_lab(a, Elab, 1, 1, [](double, double* o) { *o = 1.0; }, nullptr),
                 hicap::InputError);
  }
}

TEST(Averaging, TheTextSaysWhichAveragingIsApplied) {
  EXPECT_EQ(hicap::describe(hicap::Averaging{}), "none (sharp beam energy)");
  EXPECT_EQ(hicap::describe(hicap::Averaging{4.0, 1.0}),
            "target loss 4 MeV (uniform over Elab - 4 .. Elab, constant stopping), "
            "beam spread 1 MeV (Gaussian, 1 sd); lab energies");
}

}  // namespace
