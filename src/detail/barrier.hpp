// The barrier's inputs and the model's single-precision constants: what the
// model and the classic program compute the capture barrier from.
#pragma once

#include <cstdint>
#include <span>

#include <hicap/model.hpp>

#include "detail/grid.hpp"

namespace hicap::detail {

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

// The light-system rule: a partner of mass number at most 16 and a reduced
// wavelength at the barrier of at least 0.18 fm.
bool light_system(double A1, double A2, double Lambda_B);

Barrier compute_barrier(const BarrierInput& in);

// The barrier's inputs from the binding-energy grid: curvature and minus the
// binding energies at each partner's cell and two neutrons above and below.
BarrierInput barrier_input(const Grid& bind, const Reaction& r, const Energetics& en,
                           double Def1, double Def2);

// The grid cells barrier_input reads for reaction r: each partner's cell, two
// neutrons above and below it, and the curvature's stencil where the curvature
// is taken. Some may lie outside the grid, where they read as empty. A grid that
// holds the right values in these cells alone gives the same barrier input as
// the full grid, so a program may fill just these. Returns their number.
struct GridCell {
  int32_t n, z;
};
constexpr int kBarrierCells = 14;
int barrier_cells(const Reaction& r, std::span<GridCell, kBarrierCells> cells);

}  // namespace hicap::detail
