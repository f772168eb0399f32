// The reaction and what the table says about the nuclides around it.
#pragma once

#include <cstdint>
#include <string_view>

#include <hicap/model.hpp>

#include "textio/table_cursor.hpp"

namespace nucdata {

// The reaction as typed, with the labels of the reaction line.
struct Reaction {
  double A1 = 0.0, Z1 = 0.0, A2 = 0.0, Z2 = 0.0;
  int16_t IA1 = 0, IA2 = 0;  // mass numbers truncated, low 16 bits
  std::string_view SYM1, SYM2;
};

// Labels of a typed reaction: IA from the truncated mass numbers (a mass number
// above 32767 wraps around), SYM from the truncated charge numbers.
Reaction make_reaction(double a1, double z1, double a2, double z2);

struct SearchResult {
  hicap::MassExcesses me;
  double Def1 = 0.0, Def2 = 0.0;
};

// The eleven passes over the table, each from its first record, taking
// the first record whose A and Z equal the target exactly. rec holds the shared
// values of the table's reads.
SearchResult search_table(textio::TableCursor& table, const Reaction& r, double rec[5]);

}  // namespace nucdata
