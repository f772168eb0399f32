// The element data behind the stopping powers: standard atomic weights, mean
// excitation energies and densities of the natural elements.
#pragma once

#include <cstdint>

namespace hicap::detail {

struct StoppingElement {
  double weight;   // standard atomic weight (u); for elements without a stable
                   // isotope, the mass number of the longest-lived one
  double i_ev;     // mean excitation energy I (eV)
  double density;  // g/cm3 at room temperature (gases at 0 C, 1 atm); 0 when unknown
};

// The last charge number the tables cover (californium: every actinide of a
// fusion target).
inline constexpr int32_t kLastStoppingZ = 98;

// Element z = 1 .. kLastStoppingZ; nullptr outside.
const StoppingElement* stopping_element(int32_t z);

// The mean excitation energy (eV) of element z as an atom bound in a solid or
// liquid compound: ICRU Report 37's values for H, C, N, O, F and Cl (carbon
// 81 eV, not graphite's 78; oxygen 106 eV, not the gas's 95), the element's
// own value for the others. z must be in 1 .. kLastStoppingZ.
double bonded_i_ev(int32_t z);

}  // namespace hicap::detail
