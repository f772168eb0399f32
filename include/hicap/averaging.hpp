// Averaging over the target and the beam. A cross section at one sharp energy
// is not what an experiment sees: the beam loses energy in the target and its
// energy has a spread. Both are averages over the projectile's laboratory
// energy e, with a weight w(e) that integrates to one:
//
//   target only (loss DE): w uniform on [Elab - DE, Elab] (a thin target of
//     constant stopping power: every depth of the target is as likely, and the
//     energy falls linearly with depth);
//   beam only (spread S):  w Gaussian, mean Elab, standard deviation S;
//   both:                  the Gaussian beam then the target's loss,
//     w(e) = (Phi((e + DE - Elab)/S) - Phi((e - Elab)/S)) / DE.
//
// Elab is the beam's energy where it enters the target. Zero widths are the
// sharp energy: the values are those of the sharp evaluation, bit for bit.
//
// The integral is computed by adaptive Gauss-Kronrod quadrature (15-point
// Kronrod rule, 7-point Gauss rule inside it), bisecting the interval of the
// largest error until, for every controlled quantity, the sum of the
// differences |K15 - G7| over the intervals is below kAveragingTolerance times
// the value. That difference bounds the error of the 7-point rule; the
// 15-point result kept is far more accurate still. The Gaussian is cut at
// kAveragingSpreads standard deviations; lab energies at or below zero count
// as a cross section of zero.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include <hicap/model.hpp>

namespace hicap {

constexpr double kAveragingTolerance = 1e-9;
constexpr double kAveragingSpreads = 14.0;

struct Averaging {
  double target_loss = 0.0;  // DE: energy the beam loses in the target (MeV, lab)
  double beam_spread = 0.0;  // S: standard deviation of the beam energy (MeV, lab)
  bool sharp() const { return target_loss == 0.0 && beam_spread == 0.0; }
};

// Throws InputError unless both widths are finite and zero or more.
void check_averaging(const Averaging& a);

// Below this fraction of the beam's energy a width is not resolved: the
// doubles around Elab are too coarse for a quadrature over it (the window's
// edges alone move it by their rounding, 2^-53 Elab), and the mean it would
// give differs from the sharp value by far less than the averages' accuracy.
constexpr double kUnresolvedWidth = 1e6 * 0x1p-52;  // about 2.2e-10

// The widths of a that the averages at lab energy Elab use: each below
// kUnresolvedWidth Elab counts as 0, so that a width too narrow to resolve
// gives the sharp value (with both such, exactly the sharp evaluation).
Averaging resolved_widths(const Averaging& a, double Elab);

// One line that says which averaging is applied, e.g. "none (sharp beam energy)"
// or "target loss 4 MeV (uniform over Elab - 4 .. Elab), beam spread 1 MeV
// (Gaussian, 1 sd); lab energies".
std::string describe(const Averaging& a);

// The energy in the middle of the target: Elab - DE/2.
inline double mid_target_elab(double Elab, const Averaging& a) {
  return Elab - 0.5 * a.target_loss;
}

// The weighted mean over laboratory energies of n functions f(e, out) that
// fill out[0..n-1]; the first `controlled` of them are held to the tolerance.
// error, when not null, receives the quadrature's error estimate of each. With
// zero widths (or widths too narrow to resolve, resolved_widths) the functions
// are taken once, at Elab. Throws InputError when
// the target loss reaches below zero energy (DE >= Elab).
//
// resolution, when given, holds for each controlled function the smallest
// step its values can take (a function made of rounded or saturating terms is
// a staircase of such steps, and no quadrature makes its mean finer than one
// step): an error estimate below it is accepted whatever the relative
// tolerance says. Without it, or where it is 0, only the tolerance counts.
void average_lab(const Averaging& a, double Elab, std::size_t n, std::size_t controlled,
                 const std::function<void(double e, double* out)>& f, double* mean,
                 double* error = nullptr, std::span<const double> resolution = {});

// The excitation function at one energy, averaged. Ecm is the centre-of-mass
// energy of the beam entering the target; Elab and Estar are the same energy
// in the other frames (Elab by the kinematics k of average_at), and *_mid the
// middle of the target.
struct AveragedPoint {
  double Ecm = 0.0, Elab = 0.0, Estar = 0.0;           // entering the target
  double Ecm_mid = 0.0, Elab_mid = 0.0, Estar_mid = 0.0;  // the middle of the target
  double sigma_cap = 0.0;  // mb, the mean of the capture cross section
  double sigma_hi = 0.0;   // mb, the mean of sigma_cap * band
  double sigma_lo = 0.0;   // mb, the mean of sigma_cap / band
  double sigma_T = 0.0;    // mb, the mean of the partial-wave sum
  double mean_L = 0.0;     // mean L of the averaged partial-wave cross sections
};

// The partial waves a sum at Ecm needs under an averaging: pw.lmax for a fixed
// sum, else the first wave that is closed (T exactly 0) at the highest energy
// the averaging reaches (Elab + kAveragingSpreads S), hence at every energy it
// reaches. T_last is the transmission of wave lmax at that highest energy: 0
// for a complete sum, above 0 for a fixed sum that cuts waves off or a
// converged one that reached kLmaxCap.
struct WaveLimit {
  int lmax = 0;
  double T_last = 0.0;
  double Ecm_top = 0.0;  // the highest centre-of-mass energy reached
};
WaveLimit partial_wave_limit(const Model& m, double Ecm, const Averaging& a, Kinematics k,
                             const PartialWaves& pw);

// The point of a sharp energy from its partial-wave sum s (evaluate_at or
// evaluate_converged at s.Ecm): the energies in every frame by the kinematics
// k, the middle of the target the same, sigma_cap, sigma_T and mean_L of s,
// sigma_hi = sigma_cap * band and sigma_lo = sigma_cap / band.
AveragedPoint sharp_point(const Model& m, Kinematics k, const Point& s);

// T, when given, receives the mean transmission of each partial wave 0..lmax
// (it must hold that many). With zero widths: sharp_point of
// evaluate_at(m.excitation, Ecm, lmax, T); with widths too narrow to resolve
// (resolved_widths) its cross sections, the mid-target energies as for a.
AveragedPoint average_at(const Model& m, double Ecm, const Averaging& a, Kinematics k, int lmax,
                         std::span<double> T = {});

}  // namespace hicap
