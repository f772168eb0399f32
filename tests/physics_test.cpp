// Barrier, capture and partial-wave values pinned to worked reactions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "detail/barrier.hpp"
#include "detail/capture.hpp"
#include "detail/transmission.hpp"

namespace {

using hicap::detail::BarrierInput;

// The {} zero-initialises every field not set here, so the transfer inputs and the binding
// energies are zero unless a test sets them afterwards.
BarrierInput bare(double a1, double z1, double a2, double z2, double q) {
  BarrierInput in{};
  in.A1 = a1;
  in.Z1 = z1;
  in.A2 = a2;
  in.Z2 = z2;
  in.Q = q;
  return in;
}

// Half a unit of the last digit quoted.
#define EXPECT_DIGITS(value, quoted, half_ulp) EXPECT_NEAR(value, quoted, half_ulp)

TEST(Barrier, CaPbWorkedReaction) {
  // 48Ca+208Pb at Q = -160. Each tolerance is half a unit in the last quoted digit.
  const auto b = hicap::detail::compute_barrier(bare(48, 20, 208, 82, -160));
  EXPECT_DIGITS(b.fZ, 0.915201826, 5e-10);
  EXPECT_DIGITS(b.zeta, 157.014003, 5e-7);
  EXPECT_DIGITS(b.VB, 173.280605, 5e-7);
  // Emin is compared exactly, so it must come out as a whole number of MeV.
  EXPECT_EQ(b.Emin, 145.0);
  EXPECT_DIGITS(b.Emax, 219.272691, 5e-7);
  EXPECT_DIGITS(b.RB, 10.3764572, 5e-8);
  EXPECT_DIGITS(b.W, 1.67603234, 5e-9);
  EXPECT_DIGITS(b.Lambda_B, 0.0556049409, 5e-11);
  EXPECT_FALSE(b.light_rule);
  // Exact equality: Estar must be computed as Q + VB with no other rounding, about 13.28 here.
  EXPECT_EQ(b.Estar, -160 + b.VB);
}

// 16O+16O with Lambda_B about 0.51 takes the light rule. VB equals VB0 here, and Estar = VB0 - 10
// = 0.0405452.
TEST(Barrier, OxygenPairTakesLightSystemRule) {
  const auto b = hicap::detail::compute_barrier(bare(16, 8, 16, 8, -10));
  EXPECT_DIGITS(b.VB0, 10.0405452, 5e-8);
  EXPECT_DIGITS(b.Lambda_B, 0.510031529, 5e-10);
  EXPECT_TRUE(b.light_rule);
  EXPECT_DIGITS(b.VB, 10.0405452, 5e-8);
  EXPECT_DIGITS(b.W, 0.780608169, 5e-10);
  EXPECT_DIGITS(b.Estar, 0.0405452, 5e-8);
  EXPECT_DIGITS(b.RB, 7.38950386, 5e-9);
  EXPECT_EQ(b.Emin, 6.0);
  EXPECT_DIGITS(b.Emax, 31.5466267, 5e-8);
  // No Q4n_pos is given, so there is no transfer term.
  EXPECT_EQ(b.Delta_tr, 0.0);
}

TEST(Barrier, TransferTermIsCappedAtOneMeV) {
  // I1 = 0 for N = Z; I2 = (N2 - Z2)/A2 = 0.2 for A2 = 100, Z2 = 40; d = Q4n 0.2 0.5.
  struct Case { double q4n, expected; } cases[] = {{15.0, 1.0}, {10.0, 1.0}, {4.0, 0.4}};
  // The expected values fit Q4n_pos times 0.2 times 0.5: 4 gives 0.4, 10 reaches the cap of 1.0
  // exactly, and 15 would give 1.5 but is capped at 1.0.
  for (const auto& c : cases) {
    auto in = bare(40, 20, 100, 40, -50);
    in.Q4n_pos = c.q4n;
    const auto b = hicap::detail::compute_barrier(in);
    EXPECT_NEAR(b.Delta_tr, c.expected, 1e-15) << "Q4n_pos " << c.q4n;
    // The transfer term lowers the barrier one for one.
    EXPECT_NEAR(b.VB, hicap::detail::compute_barrier(bare(40, 20, 100, 40, -50)).VB - c.expected, 1e-12);
  }
}

TEST(Barrier, SymmetricReactionTakesPartnerOneAsDonor) {
  auto in = bare(48, 20, 48, 20, -50);
  in.Q4n_pos = 5.0;
  in.B1 = -400.0;
  in.B1_minus2 = -380.0;  // partner 1 loses two neutrons
  in.B1_plus2 = -999.0;   // not read on this branch
  in.B2 = -400.0;
  in.B2_plus2 = -415.0;   // partner 2 gains two
  in.B2_minus2 = -999.0;
  const auto b = hicap::detail::compute_barrier(in);
  // Equal partners have equal isospin asymmetry, so Delta_tr is zero even with Q4n_pos = 5.
  EXPECT_EQ(b.Delta_tr, 0.0);
  // Traced: -400 + 20 = -380, then -380 + 415 = 35, halved to 17.5. The -999 fields would change
  // this if they were read, and exact equality needs the same order of operations.
  EXPECT_EQ(b.S2n_avg, 0.5 * ((-400.0 + (-380.0 - -400.0)) - -415.0));
}

TEST(Barrier, NeutronRichSecondPartnerDonates) {
  auto in = bare(40, 20, 48, 20, -50);  // I2 > I1
  in.B1 = -300.0;
  in.B1_plus2 = -320.0;
  in.B2 = -400.0;
  in.B2_minus2 = -385.0;
  const auto b = hicap::detail::compute_barrier(in);
  // 40Ca has I1 = 0 and 48Ca has I2 = 1/6, so partner 2 loses two neutrons and partner 1 gains
  // them: 20 + -385 = -365, then -365 + 400 = 35, halved to 17.5.
  EXPECT_EQ(b.S2n_avg, 0.5 * (((-300.0 - -320.0) + -385.0) - -400.0));
}

TEST(Barrier, LightSystemRuleThreshold) {
  // The threshold itself qualifies, and the next double below it does not.
  const double at = hicap::detail::kLightLambda;
  const double below = std::nextafter(at, 0.0);
  EXPECT_TRUE(hicap::detail::light_system(16.0, 208.0, at));
  EXPECT_TRUE(hicap::detail::light_system(208.0, 16.0, 1.0));
  EXPECT_FALSE(hicap::detail::light_system(16.0, 208.0, below));
  // Either mass at or below 16 qualifies, in either argument order; a mass one ulp above 16 fails.
  EXPECT_FALSE(hicap::detail::light_system(std::nextafter(16.0, 17.0), 208.0, 1.0));
  EXPECT_FALSE(hicap::detail::light_system(17.0, 17.0, 5.0));
  // A light partner on a heavy target has a short wavelength: no rule.
  EXPECT_FALSE(hicap::detail::compute_barrier(bare(16, 8, 208, 82, -40)).light_rule);
  // Both partners above 16 never take the rule, whatever Lambda_B.
  const auto b = hicap::detail::compute_barrier(bare(17, 8, 17, 8, -10));
  // Lambda_B is above the threshold here, so the refusal comes from the masses alone, and without
  // the rule VB stays VB0.
  EXPECT_GT(b.Lambda_B, hicap::detail::kLightLambda);
  EXPECT_FALSE(b.light_rule);
  EXPECT_EQ(b.VB, b.VB0);
}

TEST(Barrier, LightRuleKeepsTransferTermInRangeButReportsZero) {
  // 18O has N = 10 and Z = 8, so I2 = 2/18.
  auto in = bare(16, 8, 18, 8, -10);  // I1 = 0, I2 = 1/9
  in.Q4n_pos = 9.0;                   // d = 0.5
  const auto b = hicap::detail::compute_barrier(in);
  ASSERT_TRUE(b.light_rule);
  EXPECT_EQ(b.Delta_tr, 0.0);
  const auto no_transfer = hicap::detail::compute_barrier(bare(16, 8, 18, 8, -10));
  EXPECT_NEAR(b.VB0, no_transfer.VB0 - 0.5, 1e-12);  // VB0 and the range keep it
  EXPECT_LT(b.Emax, no_transfer.Emax);
  EXPECT_EQ(b.VB, no_transfer.VB);                    // VB drops it
  // The width is linear in VB0, not in VB, so it still carries the transfer term that VB drops.
  EXPECT_EQ(b.W, hicap::detail::kWidthVB * b.VB0 + hicap::detail::kWidth0);
}

TEST(Barrier, EminTruncatesTowardZero) {
  struct Case { double x; int expected; } cases[] = {
      {6.53, 6}, {-0.7, 0}, {-1.5, -1}, {2147483647.9, 2147483647},
      {2147483648.0, INT_MIN}, {-2147483648.9, INT_MIN + 0}, {-2147483649.0, INT_MIN},
      {NAN, INT_MIN}, {INFINITY, INT_MIN}, {-INFINITY, INT_MIN}};
  // Values in the int32 range truncate toward zero; NaN, infinities and values beyond the range
  // give INT_MIN. -2147483648.9 truncates to -2147483648, which is INT_MIN itself.
  for (const auto& c : cases) EXPECT_EQ(hicap::detail::trunc_i32(c.x), c.expected) << c.x;
}

TEST(Scan, StepCounts) {
  // Each upper end sits just below a whole step, so the count depends on truncation rather than
  // rounding. A NaN end gives INT_MIN, and an end below the start gives a negative count with no
  // clamping.
  EXPECT_EQ(hicap::make_excitation(48, 208, 100, 10, 2, 83, 134.9999976158142).n, 104);
  EXPECT_EQ(hicap::make_excitation(48, 208, 50, 10, 2, 40, 77.4999988079071).n, 75);
  EXPECT_EQ(hicap::make_excitation(48, 208, 50, 10, 2, 40, NAN).n, INT_MIN);
  EXPECT_EQ(hicap::make_excitation(48, 208, 50, 10, 2, 40, 40).n, 1);
  EXPECT_EQ(hicap::make_excitation(48, 208, 50, 10, 2, 40, 39).n, -1);
}

TEST(Scan, WorkedStep) {
  const auto s = hicap::make_excitation(48, 208, 190, 12, 4, 145, 240);
  EXPECT_EQ(s.two_mu, 72657.0);
  EXPECT_EQ(s.centrifugal, 10462608.0);

  auto p = hicap::capture_at(s, 190);
  // X is exactly zero at 190, the third argument of make_excitation, and grows with E.
  EXPECT_EQ(p.X, 0.0);
  EXPECT_NEAR(p.sigma_cap, 37.99521, 5e-6);
  EXPECT_NEAR(p.F_err, 1.626052, 5e-7);
  EXPECT_NEAR(std::log10(p.F_err), 0.211134, 5e-7);

  p = hicap::capture_at(s, 200);
  EXPECT_NEAR(p.X, 1.767767, 5e-7);
  EXPECT_NEAR(p.sigma_cap, 226.3760, 5e-5);
  EXPECT_NEAR(p.F_err, 1.296658, 5e-7);
  // sigma_cap times and divided by F_err are the two ends of a band of factor F_err around
  // sigma_cap.
  EXPECT_NEAR(p.sigma_cap * p.F_err, 293.5323, 5e-5);
  EXPECT_NEAR(p.sigma_cap / p.F_err, 174.5842, 5e-5);

  p = hicap::capture_at(s, 165);
  // At 25 below 190 the cross section is about 3e-9, so this absolute tolerance is half a unit in
  // its seventh digit.
  EXPECT_NEAR(p.sigma_cap, 3.436754e-9, 5e-16);
  EXPECT_NEAR(p.F_err, 3.610547, 5e-7);

  EXPECT_NEAR(hicap::band_factor(0.92 * 190, 190), 4.744, 5e-4);
}

TEST(Scan, BandLimits) {
  EXPECT_NEAR(hicap::band_factor(1e4, 100), std::pow(10.0, 0.08500000089406967), 1e-12);
  // Far above and far below, the factor levels off at 10^0.085 and 10^0.55.
  EXPECT_NEAR(hicap::band_factor(10, 100), std::pow(10.0, 0.55), 1e-6);
}

TEST(Scan, ZeroEnergyIsInfinite) {
  const auto s = hicap::make_excitation(48, 208, 3, 12, 4, 0, 10);
  const auto p = hicap::capture_at(s, 0.0);
  // At zero energy the cross section is infinite, since pi/k^2 grows without bound as E goes to
  // zero.
  EXPECT_TRUE(std::isinf(p.sigma_cap));
  // Below zero energy the cross section comes out negative, as the formula says.
  EXPECT_LT(hicap::capture_at(s, -0.5).sigma_cap, 0.0);
}

TEST(PartialWaves, WorkedEnergies) {
  const auto s = hicap::make_excitation(48, 208, 190, 12, 4, 145, 240);
  // T holds kPartialWaves entries; the ceiling test's 10201 = 101^2 = sum of (2L+1) for L = 0 to
  // 100 fits 101 entries.
  double T[hicap::detail::kPartialWaves];

  EXPECT_NEAR(hicap::detail::pi_k2(s.two_mu, 200), 0.008415823, 5e-10);
  // partial_waves fills T and returns 10 times the sum of (2L+1)·pi/k²·T_L, as the reference loop
  // below rebuilds it.
  double sigma_T = hicap::detail::partial_waves(200, s.VB, s.two_mu, s.scaled_width, s.centrifugal, T);
  EXPECT_NEAR(T[0], 0.9937903, 5e-8);
  EXPECT_NEAR(T[50], 0.5509693, 5e-8);
  EXPECT_NEAR(sigma_T, 226.4039, 5e-5);

  sigma_T = hicap::detail::partial_waves(190, s.VB, s.two_mu, s.scaled_width, s.centrifugal, T);
  // At E equal to 190, the s-wave transmission is exactly one half.
  EXPECT_EQ(T[0], 0.5);
  EXPECT_NEAR(sigma_T, 38.00997, 5e-6);

  sigma_T = hicap::detail::partial_waves(230, s.VB, s.two_mu, s.scaled_width, s.centrifugal, T);
  EXPECT_NEAR(T[100], 0.7275625, 5e-8);
  EXPECT_NEAR(sigma_T, 731.2838, 5e-5);
  // capture_at gives about 786.8 here, more than the 731.3 from the partial-wave sum, so the two
  // values are pinned separately.
  EXPECT_NEAR(hicap::capture_at(s, 230).sigma_cap, 786.7641, 5e-5);
}

TEST(PartialWaves, CeilingFarAboveBarrier) {
  const auto s = hicap::make_excitation(48, 208, 190, 12, 4, 145, 240);
  double T[hicap::detail::kPartialWaves];
  const double E = 5000.0;
  const double sigma_T = hicap::detail::partial_waves(E, s.VB, s.two_mu, s.scaled_width, s.centrifugal, T);
  // Far above the barrier every T_L is exactly 1, leaving sigma_T = 10·pi/k²·101^2.
  for (double t : T) EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(sigma_T, 10 * hicap::detail::pi_k2(s.two_mu, E) * 10201, 1e-9);
  // Far below, erf returns exactly -1 and T is exactly zero.
  hicap::detail::partial_waves(100, s.VB, s.two_mu, s.scaled_width, s.centrifugal, T);
  EXPECT_EQ(T[0], 0.0);
}

// The sum skips erf where it is exactly +-1 and stops at the first wave that is
// exactly closed; it must give the plain loop's numbers bit for bit, over
// energies from far below to far above the barrier, for narrow and wide
// distributions and past L = 100.
TEST(PartialWaves, SameBitsAsThePlainSum) {
  // erf reaches exactly ±1 in double by ±6; the skip in partial_waves relies on this.
  EXPECT_EQ(std::erf(6.0), 1.0);
  EXPECT_EQ(std::erf(-6.0), -1.0);
  const hicap::ExcitationSetup setups[] = {
      hicap::make_excitation(48, 208, 174.2, 10.4, 2.08, 145, 240),
      hicap::make_excitation(4, 208, 20.1, 11.0, 0.3, 15, 30),
      hicap::make_excitation(64, 249, 300.5, 12.1, 8.0, 250, 400)};
  // 301 entries cover lmax = 300; each call gets a span of lmax + 1 entries, so only those are
  // written.
  std::vector<double> T(301), plain(301);
  for (const hicap::ExcitationSetup& s : setups) {
    // A step of 0.0371·W runs from a quarter of the barrier to three times it without landing on
    // round energies.
    for (double E = 0.25 * s.VB; E < 3.0 * s.VB; E += 0.0371 * s.W) {
      for (int lmax : {0, 100, 300}) {
        const double got = hicap::detail::partial_waves(
            E, s.VB, s.two_mu, s.scaled_width, s.centrifugal,
            std::span<double>(T.data(), static_cast<std::size_t>(lmax) + 1));
        const double pk2 = hicap::detail::pi_k2(s.two_mu, E);
        // The reference loop keeps L as a double and groups ((L + Lp)·pk2)·T_L in the same order,
        // since any other order could change the last bits.
        double sum = 0.0, L = 0.0;
        for (int i = 0; i <= lmax; ++i) {
          const double Lp = L + 1.0;
          plain[i] = hicap::detail::transmission(
              E, hicap::detail::barrier_L(L, s.VB, s.centrifugal), s.scaled_width);
          sum = sum + ((L + Lp) * pk2) * plain[i];
          L = Lp;
        }
        const double want = sum * 10.0;
        // memcmp compares bits, so -0.0 and 0.0 count as different, where == would treat them as
        // equal.
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << E << " " << lmax;
        ASSERT_EQ(std::memcmp(T.data(), plain.data(), sizeof(double) * (lmax + 1)), 0) << E;
      }
    }
  }
}

}  // namespace
