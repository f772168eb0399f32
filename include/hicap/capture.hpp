// Capture excitation function: the cross section of a Gaussian distribution of
// barrier heights on a half-MeV energy grid, with an empirical uncertainty band.
#pragma once

namespace hicap {

constexpr double kStep = 0.5;
constexpr double kAmu = 931.5;                      // MeV per mass unit for the reduced mass
constexpr double kTenPi = 31.41592502593994;        // 10 pi, fm^2 -> mb
constexpr double kSqrt2 = 1.4142135381698608;       // single-precision sqrt(2)
constexpr double kSqrtPi = 1.7724538083103871;
constexpr double kBandStepCentre = 0.9700000286102295;
constexpr double kBandStepWidth = 0.029999999329447746;
constexpr double kBandStepHeight = 0.4650000035762787;
constexpr double kBandFloor = 0.08500000089406967;
constexpr double kBandBumpCentre = 0.9200000166893005;
constexpr double kBandBumpWidth = 0.03500000014901161;
constexpr double kBandBumpHeight = 0.20000000298023224;

// Quantities fixed for the whole scan.
struct ScanSetup {
  double VB, RB, W;
  double Emin;
  int n;                    // number of energy steps; none when n <= 0
  double two_mu;            // 2 mu c^2 (MeV)
  double prefactor;         // 10 pi RB^2 W (mb MeV)
  double scaled_width;      // W sqrt(2) (MeV)
  double centrifugal;       // 2 mu c^2 RB^2 (MeV fm^2)
};

// The set-up of the model's own scan, from Emin to Emax.
ScanSetup make_scan(double A1, double A2, double VB, double RB, double W, double Emin,
                    double Emax);

// Barrier parameters given by the caller (for fits): VB (MeV), RB (fm), W (MeV)
// and the reduced mass mu in atomic mass units (A1 A2 / (A1 + A2)); no energy
// grid (n = 0). The same numbers as make_scan for the same values.
ScanSetup setup_for(double VB, double RB, double W, double mu);

struct CapturePoint {
  double X;          // (Ecm - VB) / (sqrt(2) W)
  double sigma_cap;  // mb
  double F_err;      // band factor, at least 1
};

CapturePoint capture_at(const ScanSetup& s, double Ecm);

// The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 at Ecm (mb/MeV):
// the Gaussian 10 pi RB^2 / (sqrt(2 pi) W) exp(-(Ecm - VB)^2 / (2 W^2)), formed
// as ((10 pi RB) RB) / ((sqrt2 sqrtpi) W) exp(-X^2) with X of capture_at.
double barrier_distribution_at(const ScanSetup& s, double Ecm);

// The uncertainty band factor F_err at Ecm: 10 to the power of a logistic step in
// Ecm / VB plus a Gaussian bump.
double band_factor(double Ecm, double VB);

}  // namespace hicap
