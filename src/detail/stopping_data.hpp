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

}  // namespace hicap::detail
