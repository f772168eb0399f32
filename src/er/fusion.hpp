// The two factors of the fusion probability, for sums that hold the entrance
// channel's factor fixed over many partial waves.
#pragma once

#include <hicap/er.hpp>

namespace hicap::detail {

// P0 = 1 / (1 + exp((Z1 Z2 - zeta) / tau)).
double entrance_probability(double Z1Z2, const ErParameters& p);
// P0 / (1 + exp((E*_B - E*_int) / Delta)).
double fusion_rise(double P0, double Estar_B, double Estar_int);

}  // namespace hicap::detail
