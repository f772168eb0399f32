// The barrier's inputs from the binding grid alone. Kept apart from the table
// driven evaluation so that a program over its own grid (the console) links
// neither the table loader nor its digest.
#include <utility>

#include "detail/barrier.hpp"
#include "detail/numeric.hpp"

namespace hicap::detail {

BarrierInput barrier_input(const Grid& bind, const Reaction& r, const Energetics& en,
                           double Def1, double Def2) {
  const double N1 = r.A1 - r.Z1, N2 = r.A2 - r.Z2;
  const int32_t z1 = trunc_i32(r.Z1), z2 = trunc_i32(r.Z2);
  BarrierInput in{};
  in.A1 = r.A1;
  in.Z1 = r.Z1;
  in.A2 = r.A2;
  in.Z2 = r.Z2;
  in.Q = en.Q;
  in.Def1 = Def1;
  in.Def2 = Def2;
  in.Q4n_pos = en.Q4n_pos;
  in.curv1 = curvature_at(bind, trunc_i32(N1), z1);
  in.curv2 = curvature_at(bind, trunc_i32(N2), z2);
  in.B1 = bind.at(trunc_i32(N1), z1);
  in.B1_plus2 = bind.at(trunc_i32(N1 + 2.0), z1);
  in.B1_minus2 = bind.at(trunc_i32(N1 - 2.0), z1);
  in.B2 = bind.at(trunc_i32(N2), z2);
  in.B2_plus2 = bind.at(trunc_i32(N2 + 2.0), z2);
  in.B2_minus2 = bind.at(trunc_i32(N2 - 2.0), z2);
  return in;
}

int barrier_cells(const Reaction& r, std::span<GridCell, kBarrierCells> cells) {
  int k = 0;
  for (const auto& [a, z] : {std::pair{r.A1, r.Z1}, std::pair{r.A2, r.Z2}}) {
    const double N = a - z;
    const int32_t n = trunc_i32(N), zi = trunc_i32(z);
    // curvature_at reads its stencil only inside these bounds.
    if (zi >= 8 && zi <= kMaxZ && n >= 8 && n <= kMaxN) {
      cells[k++] = {n, zi - 2};
      cells[k++] = {n, zi + 2};
      cells[k++] = {n - 2, zi};
      cells[k++] = {n + 2, zi};
    }
    cells[k++] = {n, zi};
    cells[k++] = {trunc_i32(N + 2.0), zi};
    cells[k++] = {trunc_i32(N - 2.0), zi};
  }
  return k;
}

}  // namespace hicap::detail
