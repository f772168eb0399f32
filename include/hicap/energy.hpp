// The one rule for the energies the model is evaluated at, wherever they come
// from (a list or a range, a laboratory or excitation energy, a scan point, a
// measured file): a centre-of-mass energy is finite and above zero. Below or at
// zero there is no collision, and the model's formulas give numbers (negative
// or NaN cross sections) that mean nothing. Nor is an energy below kLeastEcm
// usable: there pi/k^2, which goes as 1/E, overflows a double, and the cross
// section (0 so far below any barrier) would come out NaN.
#pragma once

#include <cstddef>
#include <string>

namespace hicap {

constexpr double kLeastEcm = 1e-300;  // MeV

bool usable_ecm(double Ecm);

// Why Ecm cannot be used ("the centre-of-mass energy -5 MeV is not positive",
// "... inf MeV is not finite", "... 1e-310 MeV is below 1e-300 MeV, where
// pi/k^2 overflows"), or "" when it can.
std::string ecm_fault(double Ecm);

// Throws InputError(source, line, column, ecm_fault(Ecm)) unless usable_ecm(Ecm).
void check_ecm(double Ecm, const std::string& source = "", std::size_t line = 0,
               std::size_t column = 0);

}  // namespace hicap
