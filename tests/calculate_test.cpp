// The one calculation every front end renders: energies in any frame, the
// partial-wave sums and spin distribution, and the refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hicap/calculate.hpp>
#include <hicap/domain.hpp>
#include <hicap/error.hpp>

namespace {

using hicap::CalcRequest;
using hicap::EnergyFrame;

const hicap::NuclideTable& table() { return hicap::NuclideTable::builtin(); }

CalcRequest request(const char* reaction, EnergyFrame frame, std::vector<double> energies) {
  CalcRequest q;
  q.reaction = hicap::parse_reaction(reaction);
  q.frame = frame;
  q.energies = std::move(energies);
  return q;
}

// The same centre-of-mass energies asked in each frame give the same numbers,
// and those of a single evaluation at that energy.
TEST(Calculate, EveryFrameGivesTheSameExcitationFunction) {
  const hicap::Model m = hicap::evaluate(table(), hicap::parse_reaction("48Ca+238U"));
  const hicap::LabFrame lab(m.lookup, hicap::kDefaultKinematics);  // the request's default
  const std::vector<double> ecm = {185.0, 191.5, 200.0};
  std::vector<double> elab, estar;
  for (double e : ecm) {
    elab.push_back(lab.elab(e));
    estar.push_back(e + m.energetics.Q);
  }
  const hicap::Calculation c = hicap::calculate(table(), request("48Ca+238U", EnergyFrame::CentreOfMass, ecm));
  ASSERT_EQ(c.size(), 3u);
  for (std::size_t i = 0; i < ecm.size(); ++i) {
    const hicap::Point p = hicap::evaluate_converged(m.excitation, ecm[i]);
    EXPECT_EQ(c.points[i].Ecm, ecm[i]);
    EXPECT_EQ(c.points[i].sigma_cap, p.sigma_cap);
    EXPECT_EQ(c.points[i].sigma_T, p.sigma_T);
    EXPECT_EQ(c.band[i], p.band);
    EXPECT_EQ(c.D[i], hicap::barrier_distribution_at(m.excitation, ecm[i]));
  }
  for (const auto& [frame, values] : {std::pair{EnergyFrame::Lab, elab}, std::pair{EnergyFrame::Excitation, estar}}) {
    const hicap::Calculation o = hicap::calculate(table(), request("48Ca+238U", frame, values));
    for (std::size_t i = 0; i < ecm.size(); ++i) {
      EXPECT_NEAR(o.points[i].Ecm, ecm[i], 1e-12 * ecm[i]);
      EXPECT_NEAR(o.points[i].sigma_cap, c.points[i].sigma_cap, 1e-9 * c.points[i].sigma_cap);
    }
  }
  const hicap::Calculation grid = hicap::calculate(table(), request("48Ca+238U", EnergyFrame::ModelGrid, {}));
  const std::vector<double> E = hicap::model_energies(m.excitation);
  ASSERT_EQ(grid.size(), E.size());
  EXPECT_EQ(grid.points.front().Ecm, E.front());
  EXPECT_EQ(grid.points.back().Ecm, E.back());
}

// T(L) and sigma_L of every energy up to the highest wave of any, closed
// waves exactly 0, and sum_L sigma_L = sigma_T; averaged energies keep T only.
TEST(Calculate, PartialWavesAndSpinDistribution) {
  CalcRequest q = request("48Ca+208Pb", EnergyFrame::CentreOfMass, {170.0, 200.0});
  q.partial_waves = true;
  const hicap::Calculation c = hicap::calculate(table(), q);
  const std::size_t w = c.waves();
  ASSERT_EQ(c.T.size(), 2 * w);
  ASSERT_EQ(c.sigma_L.size(), 2 * w);
  EXPECT_EQ(c.T[w - 1], 0.0);           // the lower energy closes before the higher
  EXPECT_EQ(c.T[2 * w - 1], 0.0);       // the converged sum ends on a closed wave
  EXPECT_GT(c.T[2 * w - 2], 0.0);
  for (std::size_t i = 0; i < 2; ++i) {
    double sum = 0.0;
    for (std::size_t l = 0; l < w; ++l) sum += c.sigma_L[i * w + l];
    EXPECT_NEAR(sum, c.points[i].sigma_T, 1e-12 * c.points[i].sigma_T);
  }
  q.averaging.target_loss = 4.0;
  const hicap::Calculation a = hicap::calculate(table(), q);
  EXPECT_FALSE(a.T.empty());
  EXPECT_TRUE(a.sigma_L.empty());
  EXPECT_TRUE(std::isnan(a.band[0]));
}

// One energy's sum taken once gives bit for bit what finding the waves
// (partial_wave_limit) and then averaging over them (average_at) gives, sharp
// or averaged, converged or cut, at energies where the sum closes early, late
// and (a fixed lmax) not at all.
TEST(Calculate, OneEnergyIsTheLimitThenTheAverage) {
  const hicap::Model m = hicap::evaluate(table(), hicap::parse_reaction("48Ca+208Pb"));
  const auto k = hicap::kDefaultKinematics;
  const hicap::PartialWaves fixed{false, 100};
  for (const hicap::Averaging a : {hicap::Averaging{}, hicap::Averaging{4.0, 0.0}, hicap::Averaging{0.0, 1.5}}) {
    for (const hicap::PartialWaves& w : {hicap::PartialWaves{}, fixed}) {
      for (double Ecm : {165.0, 180.0, 400.0}) {
        std::vector<double> T;
        const hicap::CalcPoint p = hicap::calculate_at(m, Ecm, a, k, w, &T);
        const hicap::WaveLimit lim = hicap::partial_wave_limit(m, Ecm, a, k, w);
        std::vector<double> t(static_cast<std::size_t>(lim.lmax) + 1);
        const hicap::AveragedPoint q = hicap::average_at(m, Ecm, a, k, lim.lmax, t);
        const std::string what = hicap::describe(a) + (w.converged ? ", auto at " : ", 100 at ") + std::to_string(Ecm);
        EXPECT_EQ(p.limit.lmax, lim.lmax) << what;
        EXPECT_EQ(p.limit.T_last, lim.T_last) << what;
        EXPECT_EQ(p.limit.Ecm_top, lim.Ecm_top) << what;
        EXPECT_EQ(T, t) << what;
        for (auto f : {&hicap::AveragedPoint::Ecm, &hicap::AveragedPoint::Elab, &hicap::AveragedPoint::Estar,
                       &hicap::AveragedPoint::Ecm_mid, &hicap::AveragedPoint::Elab_mid,
                       &hicap::AveragedPoint::Estar_mid, &hicap::AveragedPoint::sigma_cap,
                       &hicap::AveragedPoint::sigma_hi, &hicap::AveragedPoint::sigma_lo,
                       &hicap::AveragedPoint::sigma_T, &hicap::AveragedPoint::mean_L}) {
          EXPECT_EQ(p.point.*f, q.*f) << what;
        }
        EXPECT_EQ(p.D, hicap::barrier_distribution_at(m.excitation, Ecm)) << what;
        if (a.sharp()) {
          EXPECT_EQ(p.band, hicap::band_factor(Ecm, m.excitation.VB)) << what;
        } else {
          EXPECT_TRUE(std::isnan(p.band)) << what;
        }
      }
    }
  }
}

TEST(Calculate, RefusalsNameWhatAndWhy) {
  struct Case {
    CalcRequest q;
    std::string what;
  };
  CalcRequest missing = request("48Ca+300U", EnergyFrame::CentreOfMass, {200.0});
  missing.missing_hint = "allow it to compute with 0";
  CalcRequest fixed = request("48Ca+208Pb", EnergyFrame::CentreOfMass, {200.0});
  fixed.averaging.beam_spread = -1.0;
  const Case cases[] = {
      {missing, "48Ca+300U: not in the table built-in: compound nucleus 348Cn (allow it to compute with 0)"},
      {request("16O+16O", EnergyFrame::Excitation, {5.0}),
       "the centre-of-mass energy -11.541532999999998 MeV is not positive"},
      {request("48Ca+208Pb", EnergyFrame::Lab, {-3.0}), "MeV is not positive"},
      {fixed, "beam"},
  };
  for (const Case& c : cases) {
    try {
      hicap::calculate(table(), c.q);
      ADD_FAILURE() << "no error for " << c.what;
    } catch (const hicap::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
  missing.missing = hicap::Missing::as_zero;
  const hicap::Calculation z = hicap::calculate(table(), missing);
  EXPECT_FALSE(z.model.lookup.all_found());
  EXPECT_GT(z.points[0].sigma_cap, 0.0);
}

// The warnings are worded once, each front end's option names put in: a
// missing nuclide each, then energies outside the model's domain, then a fixed
// sum that cuts off waves that matter (not one whose last wave is closed, nor a
// converged sum).
TEST(Calculate, WarningsNameTheFrontEndsOptions) {
  const hicap::OptionSpelling cli{"--lmax ", "--lmax auto", "<L>"}, py{"lmax=", "lmax='auto'", "mean_L"};
  CalcRequest q = request("48Ca+300U", EnergyFrame::CentreOfMass, {150.0, 1000.0});
  q.missing = hicap::Missing::as_zero;
  q.waves = {false, 100};
  const hicap::Calculation c = hicap::calculate(table(), q);
  const std::vector<std::string> w = hicap::calc_warnings(c, q.waves, cli);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], "compound nucleus 348Cn is not in the table; its mass excess is taken as 0");
  EXPECT_EQ(w[1].rfind("Ecm 150 MeV lies deep below the barrier (below 0.93 VB = ", 0), 0u) << w[1];
  EXPECT_EQ(w[2].rfind("Ecm 1000 MeV lies far above the barrier (above 2 VB = ", 0), 0u) << w[2];
  EXPECT_EQ(w[3], "--lmax 100 cuts the partial-wave sum where T(100) = 1 at Ecm = 1000 MeV (above 1e-06): "
                  "sigma_T and <L> are too small there; --lmax auto sums every wave that contributes");
  EXPECT_EQ(hicap::calc_warnings(c, q.waves, py)[3],
            "lmax=100 cuts the partial-wave sum where T(100) = 1 at Ecm = 1000 MeV (above 1e-06): "
            "sigma_T and mean_L are too small there; lmax='auto' sums every wave that contributes");
  q.reaction = hicap::parse_reaction("48Ca+208Pb");
  q.energies = {170.0};
  EXPECT_TRUE(hicap::calc_warnings(hicap::calculate(table(), q), q.waves, cli).empty());
  q.energies = {300.0};
  q.waves = {};
  EXPECT_TRUE(hicap::calc_warnings(hicap::calculate(table(), q), q.waves, cli).empty());
}

// The model's domain: each energy's flags at the limits' edges (a limit itself
// lies inside), the light-system flag from the compound nucleus's mass number,
// the words of a table's cell, and one warning per way, naming the range; the
// model's own grid (it reaches below the barrier on purpose) warns of nothing.
TEST(Calculate, EnergiesOutsideTheDomainAreNamed) {
  const hicap::Model m = hicap::evaluate(table(), hicap::parse_reaction("48Ca+208Pb"));
  const double VB = m.excitation.VB;
  struct Case {
    double Ecm;
    unsigned flags;
    const char* word;
  } cases[] = {
      {hicap::kDomainBelowVB * VB, hicap::kDomainInside, ""},
      {std::nextafter(hicap::kDomainBelowVB * VB, 0.0), hicap::kDomainDeepBelow, "deep_below_barrier"},
      {VB, hicap::kDomainInside, ""},
      {hicap::kDomainAboveVB * VB, hicap::kDomainInside, ""},
      {std::nextafter(hicap::kDomainAboveVB * VB, 1e9), hicap::kDomainFarAbove, "far_above_barrier"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hicap::domain_flags(m, c.Ecm), c.flags) << c.Ecm;
    EXPECT_EQ(hicap::domain_word(hicap::domain_flags(m, c.Ecm)), c.word) << c.Ecm;
  }
  const hicap::Model light = hicap::evaluate(table(), hicap::parse_reaction("28Si+28Si"));
  EXPECT_EQ(hicap::domain_word(hicap::domain_flags(light, 0.5 * light.excitation.VB)),
            "deep_below_barrier+light_system");
  const std::vector<double> E = {140.0, 150.0, 170.0, 400.0};
  const std::vector<std::string> w = hicap::domain_warnings(m, E);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].rfind("Ecm 140-150 MeV lies deep below the barrier (below 0.93 VB = 161.968 MeV)", 0), 0u) << w[0];
  EXPECT_EQ(w[1].rfind("Ecm 400 MeV lies far above the barrier (above 2 VB = 348.318 MeV)", 0), 0u) << w[1];
  EXPECT_EQ(hicap::domain_warnings(light, std::vector<double>{light.excitation.VB}).size(), 1u);
  EXPECT_TRUE(hicap::calc_warnings(hicap::calculate(table(), request("48Ca+208Pb", EnergyFrame::ModelGrid, {})),
                                   {}, {"--lmax ", "--lmax auto", "<L>"})
                  .empty());
}

}  // namespace
