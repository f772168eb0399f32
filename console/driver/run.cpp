#include "driver/run.hpp"

#include <memory>
#include <new>

#include <hicap/model.hpp>

#include "detail/barrier.hpp"
#include "detail/transmission.hpp"
#include "driver/classic_run.hpp"
#include "nucdata/load.hpp"
#include "nucdata/search.hpp"

namespace driver {

using textio::Failure;

ClassicRun::ClassicRun(const RunOptions& options)
    : options_(options),
      table_(arena_, in_use_),
      capture_(textio::kCaptureUnit, arena_, in_use_, budget_),
      transmission_(textio::kTransmissionUnit, arena_, in_use_, budget_),
      cross_(textio::kCrossUnit, arena_, in_use_, budget_),
      screen_(textio::kConsoleOut, arena_, in_use_, budget_),
      keyboard_(arena_, in_use_, screen_, options.streams.closed(0)),
      report_(screen_, capture_, transmission_, cross_) {
  budget_.left = options.record_budget;
  screen_.set_name("CONOUT$");
  screen_.attach_console(options.streams.closed(1), options.console);
}

int ClassicRun::execute() {
  try {
    open_files();
    calculate();
    close_all();
    return 0;
  } catch (const Failure& f) {
    return end_with(f);
  } catch (const std::bad_alloc&) {
    return end_with(Failure{textio::kNoMemory, in_use_});
  } catch (const textio::BudgetSpent&) {
    close_quietly();
    return kBudgetSpent;
  }
}

void ClassicRun::open_files() {
  in_use_ = textio::kDataUnit;
  table_.set_name(textio::full_name(kDataFile));
  if (options_.table) {
    table_.use_memory(*options_.table);
  } else {
    files_[opened_] = textio::open_file(textio::kDataUnit, kDataFile, true);
    table_.attach(files_[opened_++]);
  }
  if (options_.reply) keyboard_.use_memory(*options_.reply);
  open_result(capture_, kCaptureFile);
  open_result(transmission_, kTransmissionFile);
  open_result(cross_, kCrossFile);
}

// A result file is locked until the run ends; one that is the same file as the
// table or as another result file is 30.
void ClassicRun::open_result(textio::OutputUnit& unit, const char* name) {
  in_use_ = unit.number();
  unit.set_name(textio::full_name(name));
  unit.take_buffer();
  const textio::OpenedFile f = textio::open_file(unit.number(), name, false);
  unit.attach(f.fd, f.regular);
  if (!f.identity) return;
  for (int i = 0; i < opened_; ++i) {
    if (f.same_file(files_[i])) textio::fail(textio::kOpenFailure, unit.number());
  }
  files_[opened_++] = f;
  textio::lock_result(f.fd, unit.name(), told_wait_, options_.streams.closed(2));
}

void ClassicRun::calculate() {
  // The five values of every table read, shared by the load and the searches.
  double rec[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const nucdata::Load load = nucdata::load_table(table_, rec);

  report_.write_prompt();
  double reply[4] = {0.0, 0.0, 0.0, 0.0};
  keyboard_.read_values(reply, 4);
  const nucdata::Reaction r = nucdata::make_reaction(reply[0], reply[1], reply[2], reply[3]);

  const nucdata::SearchResult found = nucdata::search_table(table_, r, rec);
  const hicap::Energetics en = hicap::derive_energetics(found.me);
  const hicap::Reaction typed{r.A1, r.Z1, r.A2, r.Z2};
  nucdata::fill_grid(table_, bind_, load, typed);
  const hicap::Barrier b = hicap::detail::compute_barrier(
      hicap::detail::barrier_input(bind_, typed, en, found.Def1, found.Def2));

  report_.write_reaction_line(r.IA1, r.SYM1, r.IA2, r.SYM2);
  report_.write_headers();

  scan(hicap::make_excitation(r.A1, r.A2, b.VB, b.RB, b.W, b.Emin, b.Emax));

  report_.write_summary({b.VB, b.RB, b.W, en.Q, b.Estar, b.Delta_B, b.Delta_tr, en.Q4n, en.Q2n,
                         b.Lambda_B, b.S2n_avg});
}

void ClassicRun::scan(const hicap::ExcitationSetup& sc) {
  if (sc.n <= 0) return;
  double T[hicap::detail::kPartialWaves];
  double Ecm = sc.Emin;
  for (int i = 0; i < sc.n; ++i) {
    const hicap::CapturePoint p = hicap::capture_at(sc, Ecm);
    report_.write_capture_record(Ecm, p.sigma_cap, p.sigma_cap * p.F_err, p.sigma_cap / p.F_err);
    const double sigma_T =
        hicap::detail::partial_waves(Ecm, sc.VB, sc.two_mu, sc.scaled_width, sc.centrifugal, T);
    report_.write_transmission_block(Ecm, T, hicap::detail::kPartialWaves);
    report_.write_partial_wave_record(Ecm, sigma_T, p.sigma_cap);
    Ecm = Ecm + hicap::kStep;
  }
}

// Everything written handed to the system; a failure to (38) ends the run as
// any other.
void ClassicRun::close_all() {
  for (textio::OutputUnit* u : {&capture_, &transmission_, &cross_, &screen_}) u->flush();
  for (textio::OutputUnit* u : {&capture_, &transmission_, &cross_}) u->close();
  table_.close();
}

// On the way out of a failure: what can still be written is, and failures are
// not reported again.
void ClassicRun::close_quietly() {
  for (textio::OutputUnit* u : {&capture_, &transmission_, &cross_, &screen_}) u->flush_quietly();
  for (textio::OutputUnit* u : {&capture_, &transmission_, &cross_}) u->close();
  table_.close();
}

// The message first: if flushing the other units fails as well, the first cause
// is what the user sees, and the exit status stays this one. With standard
// error closed at start there is nobody to tell.
int ClassicRun::end_with(const Failure& f) {
  if (!options_.streams.closed(2)) textio::tell(f, unit_name(f.unit));
  close_quietly();
  return f.code;
}

const char* ClassicRun::unit_name(int unit) const {
  switch (unit) {
    case textio::kDataUnit: return table_.name();
    case textio::kCaptureUnit: return capture_.name();
    case textio::kTransmissionUnit: return transmission_.name();
    case textio::kCrossUnit: return cross_.name();
    case textio::kConsoleIn: return keyboard_.name();
    default: return screen_.name();
  }
}

int run(const RunOptions& options) {
  // On the heap: the grid alone is 312 kB, and only the pages of the cells a
  // run reads are ever touched.
  std::unique_ptr<ClassicRun> r;
  try {
    r = std::make_unique<ClassicRun>(options);
  } catch (const std::bad_alloc&) {
    const Failure f{textio::kNoMemory, textio::kDataUnit};
    if (!options.streams.closed(2)) textio::tell(f, "");
    return f.code;
  }
  return r->execute();
}

}  // namespace driver
