// The built-in nuclide table: the Best layout built from data/ at build time
// (tools/mkbuiltin.cpp writes the definitions into the build tree).
#pragma once

#include <cstddef>

namespace hicap::detail {

extern const char kBuiltinText[];                // the table text, NUL-terminated
extern const std::size_t kBuiltinSize;           // bytes of the text, without the NUL
extern const char kBuiltinMassSources[];         // one MassSource char per record
extern const char kBuiltinDeformationSources[];  // one DeformationSource char per record
extern const char kBuiltinSha256[];              // lowercase hex SHA-256 of the text

}  // namespace hicap::detail
