// The one rule for the energies the model is evaluated at, wherever they come
// from (a list or a range, a laboratory or excitation energy, a scan point, a
// measured file): a centre-of-mass energy is finite and above zero. Below or at
// zero there is no collision, and the model's formulas give numbers (negative
// or NaN cross sections) that mean nothing.
#pragma once

#include <cstddef>
#include <string>

namespace hicap {

bool usable_ecm(double Ecm);

// Why Ecm cannot be used ("the centre-of-mass energy -5 MeV is not positive",
// "... inf MeV is not finite"), or "" when it can.
std::string ecm_fault(double Ecm);

// Throws InputError(source, line, column, ecm_fault(Ecm)) unless usable_ecm(Ecm).
void check_ecm(double Ecm, const std::string& source = "", std::size_t line = 0,
               std::size_t column = 0);

}  // namespace hicap
