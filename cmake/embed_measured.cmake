# Writes a C++ source that holds the bundled measured excitation functions
# (data/exp/*.txt) as byte arrays, so the program finds them wherever it runs.
#   cmake -DOUT=file.cpp -DFILES="a.txt;b.txt" -P embed_measured.cmake
list(SORT FILES)
set(body "")
set(entries "")
set(i 0)
foreach(f IN LISTS FILES)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR bytes "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," arr "${hex}")
  string(APPEND body "const char kFile${i}[] = {${arr} 0};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kFile${i}, ${bytes})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from data/exp at build time; do not edit.
#include <hicap/measured.hpp>

namespace hicap {
namespace {
${body}
const BundledFile kBundled[] = {
${entries}};
}  // namespace

std::span<const BundledFile> bundled_measured() { return kBundled; }

}  // namespace hicap
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
