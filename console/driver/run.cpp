#include "driver/run.hpp"

#include "nucdata/load.hpp"
#include "nucdata/search.hpp"
#include "output/report.hpp"
#include <hicap/barrier.hpp>
#include <hicap/capture.hpp>
#include <hicap/transmission.hpp>
#include "textio/units.hpp"

namespace driver {
namespace {

// The run state: both grids live for the whole run.
hicap::Grid g_bind;
hicap::Grid g_curv;

void scan(const hicap::ScanSetup& sc) {
  if (sc.n <= 0) return;
  double T[hicap::kPartialWaves];
  double Ecm = sc.Emin;
  for (int i = 0; i < sc.n; ++i) {
    const hicap::CapturePoint p = hicap::capture_at(sc, Ecm);
    output::write_capture_record(Ecm, p.sigma_cap, p.sigma_cap * p.F_err, p.sigma_cap / p.F_err);
    const double sigma_T =
        hicap::partial_waves(Ecm, sc.VB, sc.two_mu, sc.scaled_width, sc.centrifugal, T);
    double L = 0.0;
    for (int k = 0; k < hicap::kPartialWaves; ++k) {
      output::write_transmission_record(Ecm, L, T[k]);
      L = L + 1.0;
    }
    output::write_partial_wave_record(Ecm, sigma_T, p.sigma_cap);
    Ecm = Ecm + hicap::kStep;
  }
}

}  // namespace

int run() {
  using hicap::trunc_i32;
  textio::open_unit(textio::kDataUnit, kDataFile);
  textio::open_unit(textio::kCaptureUnit, kCaptureFile);
  textio::open_unit(textio::kTransmissionUnit, kTransmissionFile);
  textio::open_unit(textio::kCrossUnit, kCrossFile);

  // The five values of every table read, shared by the load and the searches.
  double rec[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  // Static storage starts at zero; only a second run in the same process (tests,
  // benchmarks) finds grids to clear.
  static bool used = false;
  if (used) {
    g_bind.clear();
    g_curv.clear();
  }
  used = true;
  nucdata::load_grid(g_bind, rec);
  hicap::build_curvature(g_bind, g_curv);

  output::write_prompt();
  double reply[4] = {0.0, 0.0, 0.0, 0.0};
  textio::read_values(textio::kConsoleIn, reply, 4);
  const nucdata::Reaction r = nucdata::make_reaction(reply[0], reply[1], reply[2], reply[3]);

  const nucdata::SearchResult found = nucdata::search_table(r, rec);
  const nucdata::Energetics en = nucdata::derive_energetics(found.me);

  const double N1 = r.A1 - r.Z1, N2 = r.A2 - r.Z2;
  const int32_t z1 = trunc_i32(r.Z1), z2 = trunc_i32(r.Z2);
  hicap::BarrierInput in{};
  in.A1 = r.A1;
  in.Z1 = r.Z1;
  in.A2 = r.A2;
  in.Z2 = r.Z2;
  in.Q = en.Q;
  in.Def1 = found.Def1;
  in.Def2 = found.Def2;
  in.Q4n_pos = en.Q4n_pos;
  in.curv1 = g_curv.at(trunc_i32(N1), z1);
  in.curv2 = g_curv.at(trunc_i32(N2), z2);
  in.B1 = g_bind.at(trunc_i32(N1), z1);
  in.B1_plus2 = g_bind.at(trunc_i32(N1 + 2.0), z1);
  in.B1_minus2 = g_bind.at(trunc_i32(N1 - 2.0), z1);
  in.B2 = g_bind.at(trunc_i32(N2), z2);
  in.B2_plus2 = g_bind.at(trunc_i32(N2 + 2.0), z2);
  in.B2_minus2 = g_bind.at(trunc_i32(N2 - 2.0), z2);
  const hicap::Barrier b = hicap::compute_barrier(in);

  output::write_reaction_line(r.IA1, r.SYM1, r.IA2, r.SYM2);
  output::write_headers();

  scan(hicap::make_scan(r.A1, r.A2, b.VB, b.RB, b.W, b.Emin, b.Emax));

  // The larger four-neutron Q-value; a tie or a NaN gives the second.
  const double Q4n = (en.Q4n_21 < en.Q4n_12) ? en.Q4n_12 : en.Q4n_21;
  output::write_summary({b.VB, b.RB, b.W, en.Q, b.Estar, b.Delta_B, b.Delta_tr, Q4n, en.Q2n,
                         b.Lambda_B, b.S2n_avg});
  textio::close_all();
  return 0;
}

}  // namespace driver
