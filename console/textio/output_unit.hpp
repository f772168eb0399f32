// A unit records are written to: a result file or the console. Records are
// gathered in a buffer of 64 KiB and handed to the operating system when it is
// full, when asked, and at the end of the run.
#pragma once

#include <cstddef>
#include <string>

#include "textio/arena.hpp"

namespace textio {

// The number of records a run may still write in all; negative is no limit. For
// the fuzzer, whose inputs can ask for scans of billions of steps.
struct RecordBudget {
  long left = -1;
};

// Thrown when a record would go beyond the budget.
struct BudgetSpent {};

class OutputUnit {
 public:
  static constexpr size_t kBuffer = size_t{1} << 16;

  // in_use is set to this unit's number by every operation (the unit a
  // shortage of memory is reported on).
  OutputUnit(int number, Arena& arena, int& in_use, RecordBudget& budget)
      : number_(number), crlf_(number != -1), arena_(&arena), in_use_(&in_use), budget_(&budget) {}
  OutputUnit(const OutputUnit&) = delete;
  OutputUnit& operator=(const OutputUnit&) = delete;
  ~OutputUnit() { close(); }

  int number() const { return number_; }
  // The name shown in diagnostics.
  const char* name() const { return name_.c_str(); }
  void set_name(std::string name) { name_ = std::move(name); }

  // Takes the unit's buffer; ends the run with 41 when memory is out.
  void take_buffer();
  // Writes to the open file fd from now on, its old content cut just before the
  // first record goes out (a device or a pipe cannot be cut, and need not be).
  void attach(int fd, bool regular);
  // Writes to standard output (absent: every write fails), or into *sink.
  void attach_console(bool absent, std::string* sink);

  // Writes one record (the line end is added: CR LF in files, LF on the console).
  void write_record(const char* text, size_t len);

  // The same for a record rendered in place: returns room for its len characters
  // (len <= 128) in the buffer, the line end already after them and the record
  // counted as written. The caller fills the len characters before any other
  // call on the unit.
  char* append_record(size_t len);

  // The same for count records of len characters each, one after the other:
  // returns the room of the first; record i starts i * (len + 2) characters after
  // it (len + 1 on the console). nullptr, with nothing written, when they do not
  // all fit in the buffer as it is or the record budget would run out among
  // them: the caller then appends them one by one, which hands the buffer to the
  // operating system at the same points.
  char* append_records(size_t len, size_t count);

  // Hands buffered records to the operating system; a failure ends the run (38).
  void flush();
  // The same on the way out of a failure: false when it failed, told to nobody.
  bool flush_quietly();
  // Closes the file (after a flush, or losing what is buffered).
  void close();

 private:
  void spend(size_t count);

  int number_;
  bool crlf_;
  Arena* arena_;
  int* in_use_;
  RecordBudget* budget_;
  std::string name_;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool absent_ = false;     // standard output closed at start
  bool regular_ = false;    // a regular file (a device cannot be cut)
  bool cut_pending_ = false;
  std::string* sink_ = nullptr;  // console captured in memory
  Buffer out_;
  size_t out_len_ = 0;
};

}  // namespace textio
