// Capture barrier: mean height, radius and width of a Gaussian distribution of
// barrier heights, the terms that build them, and the energy range of the scan.
#pragma once

namespace hicap {

struct BarrierInput {
  double A1, Z1, A2, Z2;
  double Q;              // reaction Q-value (MeV)
  double Def1, Def2;     // effective deformations
  double Q4n_pos;        // positive four-neutron transfer Q-value, else 0
  double curv1, curv2;   // curvature grid at each partner's cell
  // Minus binding energies: at each partner's cell and two neutrons above/below.
  double B1, B1_plus2, B1_minus2;
  double B2, B2_plus2, B2_minus2;
};

struct Barrier {
  double VB0, W0;  // before the light-system rule
  double VB, RB, W, Estar;
  double Delta_B, Delta_tr, S2n_avg, Lambda_B;
  double Emin, Emax;
  double fZ, zeta;
  bool light_rule;
};

// Exact doubles of the model's single-precision constants.
constexpr double kThird = 0.33333298563957214;       // 0.333333
constexpr double kThirdCN = 0.3333333134651184;      // 0.3333333
constexpr double kCoul1 = 1.0509999990463257;        // 1.051
constexpr double kCoul2 = 0.0003349999897181988;     // 0.000335
constexpr double kRadius = 1.100000023841858;        // 1.1
constexpr double kRadiusOffset = 10.199999809265137; // 10.2
constexpr double kFourPi = 12.566370010375977;
constexpr double kWidth0 = 0.6299999952316284;       // 0.63
constexpr double kWidthVB = 0.014999999664723873;    // 0.015
constexpr double kTwoAmu = 1863.0;                   // 2 x 931.5 MeV
constexpr double kHbarC = 197.3000030517578;         // MeV fm
constexpr double kLightA = 16.0;
constexpr double kLightLambda = 0.18000000715255737; // fm
constexpr double kEminFactor = 0.8500000238418579;
constexpr double kEmaxFactor = 1.149999976158142;

// Truncation toward zero to a 32-bit integer; NaN and out-of-range give INT32_MIN.
int to_i32(double x);

// The light-system rule: a partner of mass number at most 16 and a reduced
// wavelength at the barrier of at least 0.18 fm.
bool light_system(double A1, double A2, double Lambda_B);

Barrier compute_barrier(const BarrierInput& in);

}  // namespace hicap
