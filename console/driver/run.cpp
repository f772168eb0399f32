#include "driver/run.hpp"

#include "nucdata/load.hpp"
#include "nucdata/search.hpp"
#include "output/report.hpp"
#include "textio/units.hpp"

#include <hicap/model.hpp>

#include "detail/barrier.hpp"
#include "detail/grid.hpp"
#include "detail/transmission.hpp"

namespace driver {
namespace {

// The binding grid of the run: only the cells a run reads are filled.
hicap::detail::Grid g_bind;

void scan(const hicap::ExcitationSetup& sc) {
  if (sc.n <= 0) return;
  double T[hicap::detail::kPartialWaves];
  double Ecm = sc.Emin;
  for (int i = 0; i < sc.n; ++i) {
    const hicap::CapturePoint p = hicap::capture_at(sc, Ecm);
    output::write_capture_record(Ecm, p.sigma_cap, p.sigma_cap * p.F_err, p.sigma_cap / p.F_err);
    const double sigma_T =
        hicap::detail::partial_waves(Ecm, sc.VB, sc.two_mu, sc.scaled_width, sc.centrifugal, T);
    output::write_transmission_block(Ecm, T, hicap::detail::kPartialWaves);
    output::write_partial_wave_record(Ecm, sigma_T, p.sigma_cap);
    Ecm = Ecm + hicap::kStep;
  }
}

}  // namespace

int run() {
  textio::open_unit(textio::kDataUnit, kDataFile);
  textio::open_unit(textio::kCaptureUnit, kCaptureFile);
  textio::open_unit(textio::kTransmissionUnit, kTransmissionFile);
  textio::open_unit(textio::kCrossUnit, kCrossFile);

  // The five values of every table read, shared by the load and the searches.
  double rec[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const nucdata::Load load = nucdata::load_table(rec);

  output::write_prompt();
  double reply[4] = {0.0, 0.0, 0.0, 0.0};
  textio::read_values(textio::kConsoleIn, reply, 4);
  const nucdata::Reaction r = nucdata::make_reaction(reply[0], reply[1], reply[2], reply[3]);

  const nucdata::SearchResult found = nucdata::search_table(r, rec);
  const hicap::Energetics en = hicap::derive_energetics(found.me);
  const hicap::Reaction typed{r.A1, r.Z1, r.A2, r.Z2};
  // Only the cells the barrier reads: the grid's other cells are never used.
  nucdata::fill_grid(g_bind, load, typed);
  const hicap::Barrier b =
      hicap::detail::compute_barrier(hicap::detail::barrier_input(g_bind, typed, en, found.Def1, found.Def2));

  output::write_reaction_line(r.IA1, r.SYM1, r.IA2, r.SYM2);
  output::write_headers();

  scan(hicap::make_excitation(r.A1, r.A2, b.VB, b.RB, b.W, b.Emin, b.Emax));

  output::write_summary({b.VB, b.RB, b.W, en.Q, b.Estar, b.Delta_B, b.Delta_tr, en.Q4n, en.Q2n,
                         b.Lambda_B, b.S2n_avg});
  textio::close_all();
  return 0;
}

}  // namespace driver
