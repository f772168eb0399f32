// The built-in nuclide tables: the Best layout built from data/ at build time,
// once with FRDM(2012) and once with AME2020 estimates filling the nuclides
// without a measured mass (tools/mkbuiltin.cpp writes the definitions into the
// build tree). Besides its text, the build writes what a table parsed from
// that text holds (records, index, binding-energy grid) and its SHA-256, so
// that the program starts with them in place instead of parsing and hashing
// 300 kB on every run.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hicap/table.hpp>

#include "detail/grid.hpp"

namespace hicap::detail {

struct BuiltinTableData {
  const char* text;                 // the table text, NUL-terminated
  std::size_t size;                 // bytes of the text, without the NUL
  const char* mass_sources;         // one MassSource char per record
  const char* deformation_sources;  // one DeformationSource char per record
  const char* sha256;               // lowercase hex SHA-256 of the text
  const Nuclide* records;           // the records of the text, in order
  std::size_t record_count;
  const int32_t* dense;             // the dense (A, Z) index of the records
  const std::size_t* odd;           // records with keys outside it
  std::size_t odd_count;
  const Grid* grid;                 // the binding-energy grid of the records
};

extern const BuiltinTableData kBuiltinFrdm;  // Estimates::Frdm, the default
extern const BuiltinTableData kBuiltinAme;   // Estimates::Ame

}  // namespace hicap::detail
