#include "nucdata/search.hpp"

#include <cmath>

#include <hicap/reaction.hpp>

#include "detail/grid.hpp"

namespace nucdata {

using hicap::effective_deformation;
using hicap::element_symbol;
using hicap::detail::trunc_i32;

Reaction make_reaction(double a1, double z1, double a2, double z2) {
  Reaction r;
  r.A1 = a1;
  r.Z1 = z1;
  r.A2 = a2;
  r.Z2 = z2;
  r.IA1 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(trunc_i32(a1))));
  r.IA2 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(trunc_i32(a2))));
  r.SYM1 = element_symbol(trunc_i32(z1));
  r.SYM2 = element_symbol(trunc_i32(z2));
  return r;
}

namespace {

// One pass: true and rec holding the record when found; the table is rewound.
bool find(textio::TableCursor& table, double a, double z, double rec[5]) {
  const double key[2] = {a, z};
  const bool hit = table.find_values(rec, 5, key, 2);
  table.rewind();
  return hit;
}

double find_me(textio::TableCursor& table, double a, double z, double rec[5]) {
  return find(table, a, z, rec) ? rec[2] : 0.0;
}

}  // namespace

SearchResult search_table(textio::TableCursor& table, const Reaction& r, double rec[5]) {
  SearchResult s;
  if (find(table, r.A1, r.Z1, rec)) {
    s.me.ME1 = rec[2];
    s.Def1 = effective_deformation(rec[3], rec[4]);
  }
  if (find(table, r.A2, r.Z2, rec)) {
    s.me.ME2 = rec[2];
    s.Def2 = effective_deformation(rec[3], rec[4]);
  }
  s.me.ME_CN = find_me(table, r.A1 + r.A2, r.Z1 + r.Z2, rec);
  s.me.m4_1 = find_me(table, r.A1 - 4.0, r.Z1, rec);
  s.me.p4_2 = find_me(table, r.A2 + 4.0, r.Z2, rec);
  s.me.p4_1 = find_me(table, r.A1 + 4.0, r.Z1, rec);
  s.me.m4_2 = find_me(table, r.A2 - 4.0, r.Z2, rec);
  s.me.m2_1 = find_me(table, r.A1 - 2.0, r.Z1, rec);
  s.me.p2_2 = find_me(table, r.A2 + 2.0, r.Z2, rec);
  s.me.p2_1 = find_me(table, r.A1 + 2.0, r.Z1, rec);
  s.me.m2_2 = find_me(table, r.A2 - 2.0, r.Z2, rec);
  return s;
}

}  // namespace nucdata

