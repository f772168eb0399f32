// The classic program's table cursor over a text in memory, and the failure a
// call on it ends the run with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "textio/diag.hpp"
#include "textio/table_cursor.hpp"

// A cursor with an arena of its own.
struct ArenaHolder {
  textio::Arena arena;
  int in_use = textio::kDataUnit;
};
class Cursor : private ArenaHolder, public textio::TableCursor {
 public:
  Cursor() : TableCursor(arena, in_use) {}
};

inline std::unique_ptr<Cursor> open_table(const std::string& t) {
  auto c = std::make_unique<Cursor>();
  c->use_memory(t);
  return c;
}

// The failure a call ends the run with; code 0 when it returns.
template <class F>
textio::Failure failure_of(F&& f) {
  try {
    f();
  } catch (const textio::Failure& e) {
    return e;
  }
  return textio::Failure{0, 0};
}

// The diagnostic a call meets on the table (unit 1); 0 when it returns.
template <class F>
int table_diagnostic(F&& f) {
  const textio::Failure e = failure_of(f);
  EXPECT_TRUE(e.code == 0 || e.unit == textio::kDataUnit) << "unit " << e.unit;
  return e.code;
}
