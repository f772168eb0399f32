// The table (unit 1) as the classic program reads it: a lazy sequential reader
// of free-form statements with a memo of the statements met, so that the load
// and the eleven searches read the file once.
//
// The contract: every operation reads the same records, meets the same
// diagnostics and leaves the same values in its targets as the plain loop of
// reads it stands for, read_values one statement after another from where the
// cursor is (tests/table_cursor_test.cpp holds it to that). Faster routes go
// underneath:
// - the file is read as the reader needs it, once, into one buffer that only
//   grows: a run that finds its nuclides early reads little of a large table;
// - the chain of statements from the start is the same on every pass (a
//   statement's extent does not depend on the targets' values): a rewound read
//   replays the memo, and converts a statement's values again from its text;
// - the table's own shape of statement (n plain numbers on one record) is read
//   by the shortcuts of plain.hpp, or recognised without converting its values
//   until they are asked for;
// - a search by two whole numbers compares the statements' keys.
// A diagnostic ends the run (throws Failure) each time its statement is reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "textio/diag.hpp"
#include "textio/input_buffer.hpp"
#include "textio/memo.hpp"
#include "textio/open_file.hpp"

namespace textio {

class TableCursor {
 public:
  // in_use is set to the table's unit number by every operation that reads.
  TableCursor(Arena& arena, int& in_use) : arena_(&arena), in_use_(&in_use), chain_(arena) {}
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;
  ~TableCursor();

  int number() const { return kUnit; }
  const char* name() const { return name_.c_str(); }
  void set_name(std::string name) { name_ = std::move(name); }

  // Reads the opened file from now on.
  void attach(const OpenedFile& f);
  // Reads content instead (tests, fuzzer, benchmarks): read whole, the memo empty.
  void use_memory(std::string_view content);

  // One free-form statement of n values (n <= 8) into targets; nulls, a slash or
  // a short statement leave the remaining targets as they were.
  void read_values(double* targets, int n);

  // count read_values(targets, n) in a row, each followed by each(ctx, targets).
  void read_each(double* targets, int n, long count, void (*each)(void*, const double*), void* ctx);

  // read_values(targets, n) count times in a row, faster: the statements that
  // set every target are recognised and remembered without converting their
  // values until they are asked for.
  void skip_values(double* targets, int n, long count);

  // True when the first count statements, read from the start with n targets,
  // all set every target without a diagnostic and begin with two whole numbers
  // from 0 to 65534: then the last of them with a given pair of first values is
  // what storing them one by one leaves for that pair.
  bool keyed_prefix(int n, long count) const;

  // After keyed_prefix(n, count): the values of the last of those statements
  // whose first two values are key, into targets; false, targets unchanged, when
  // none is (or the prefix is not keyed). Moves nothing.
  bool last_values(double* targets, int n, const double* key, long count);

  // A search: reads statements as read_values does, each after an at_end test
  // that finds unread data, until one whose first k values equal key[0..k)
  // exactly. Returns true with that statement's values in targets, or false at
  // the end of the file.
  bool find_values(double* targets, int n, const double* key, int k);

  // True when no unread character is left in the file. Reads nothing.
  bool at_end();

  // The next read starts at the first statement.
  void rewind();

  // Closes the file.
  void close();

 private:
  static constexpr int kUnit = kDataUnit;

  void load();
  bool read_more(size_t want);
  bool read_more();
  size_t statement_start() const { return cursor_ == 0 ? chain_base_ : chain_[cursor_ - 1].end(); }
  bool past_end();
  void parse_read(size_t start, int n, double* vals, CachedStatement& st) const;
  void parse_at(size_t start, int n, double* vals, CachedStatement& st);
  void values_of(size_t i, double* vals) const;
  void begin_memo(int n);
  void remember(const CachedStatement& st, uint32_t key);
  size_t next_statement(int n, double* vals);
  void apply(size_t i, double* targets, int n) const;
  long skim_run(int n, long max);

  Arena* arena_;
  int* in_use_;
  std::string name_;
  int fd_ = -1;
  bool regular_ = false;
  bool memory_ = false;    // content given by use_memory
  bool loaded_ = false;    // the first part of the file read in
  bool complete_ = false;  // read to its end
  size_t file_size_ = 0;   // regular file: its size when first read
  InputBuffer in_;
  Memo chain_;             // statements with their (A, Z) key, or kNoKey
  int chain_n_ = 0;
  size_t chain_base_ = 0;  // where the memo's first statement starts
  size_t cursor_ = 0;      // statements of the memo read so far
  // Lengths of the memo's leading runs: statements that set every target without
  // a diagnostic, and of those the ones whose first two values are small whole
  // numbers (a key) as well.
  size_t full_run_ = 0;
  size_t keyed_run_ = 0;
};

// Targets given a statement's values: those of mask.
inline void apply_values(unsigned mask, const double* v, double* targets, int n) {
  if (n == 5 && mask == 31u) {  // the table's statements
    std::memcpy(targets, v, 5 * sizeof(double));
    return;
  }
  for (int j = 0; j < n; ++j) {
    if (mask & (1u << j)) targets[j] = v[j];
  }
}

}  // namespace textio
