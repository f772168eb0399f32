// The classic run as an object: it owns the table cursor, the three result
// files, the console and the arena their buffers come from, and turns every
// failure into its exit status in one place.
#pragma once

#include <hicap/model.hpp>

#include "detail/grid.hpp"

#include "driver/run.hpp"
#include "output/report.hpp"
#include "textio/arena.hpp"
#include "textio/console_in.hpp"
#include "textio/diag.hpp"
#include "textio/open_file.hpp"
#include "textio/output_unit.hpp"
#include "textio/table_cursor.hpp"

namespace driver {

class ClassicRun {
 public:
  explicit ClassicRun(const RunOptions& options);
  ClassicRun(const ClassicRun&) = delete;
  ClassicRun& operator=(const ClassicRun&) = delete;

  int execute();

 private:
  void open_files();
  void open_result(textio::OutputUnit& unit, const char* name);
  void calculate();
  void scan(const hicap::ExcitationSetup& sc);
  void close_all();
  void close_quietly();
  int end_with(const textio::Failure& f);
  const char* unit_name(int unit) const;

  RunOptions options_;
  int in_use_ = textio::kDataUnit;  // the unit of the latest operation
  bool told_wait_ = false;          // a wait for a locked result file was told
  textio::RecordBudget budget_;
  textio::Arena arena_;  // before everything that takes buffers from it
  textio::TableCursor table_;
  textio::OutputUnit capture_, transmission_, cross_, screen_;
  textio::ConsoleInput keyboard_;
  output::Report report_;
  textio::OpenedFile files_[4];  // the files opened so far, for their identities
  int opened_ = 0;
  // The binding grid: only the cells the barrier reads are filled (and read).
  hicap::detail::Grid bind_;
};

}  // namespace driver
