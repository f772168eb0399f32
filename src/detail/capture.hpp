// Exact doubles of the single-precision constants of the capture cross section
// and of its uncertainty band.
#pragma once

namespace hicap::detail {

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

}  // namespace hicap::detail
