// The built-in nuclide table: the Best layout built from data/ at build time
// (tools/mkbuiltin.cpp writes the definitions into the build tree). Besides its
// text, the build writes what a table parsed from that text holds (records,
// index, binding-energy grid) and its SHA-256, so that the program starts
// with them in place instead of parsing and hashing 300 kB on every run.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hicap/table.hpp>

#include "detail/grid.hpp"

namespace hicap::detail {

extern const char kBuiltinText[];                // the table text, NUL-terminated
extern const std::size_t kBuiltinSize;           // bytes of the text, without the NUL
extern const char kBuiltinMassSources[];         // one MassSource char per record
extern const char kBuiltinDeformationSources[];  // one DeformationSource char per record
extern const char kBuiltinSha256[];              // lowercase hex SHA-256 of the text

extern const Nuclide kBuiltinRecords[];          // the records of the text, in order
extern const std::size_t kBuiltinRecordCount;
extern const int32_t kBuiltinDense[];            // the dense (A, Z) index of the records
extern const std::size_t kBuiltinOdd[];          // records with keys outside it
extern const std::size_t kBuiltinOddCount;
extern const Grid kBuiltinGrid;                  // the binding-energy grid of the records

}  // namespace hicap::detail
