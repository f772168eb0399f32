# Writes a C++ source with what the residue model compiles in:
#  - FRDM(2012)'s microscopic energy E_mic of every nuclide with Z >= 80, from
#    the FRDM(2012) source table (columns Z, A and E_mic, read by their names);
#  - the text of the residue training set (data/er/train.csv), byte for byte.
#   cmake -DOUT=file.cpp -DFRDM=frdm2012_masses.csv -DTRAIN=train.csv -P embed_er.cmake
cmake_policy(SET CMP0007 NEW)
file(STRINGS "${FRDM}" lines)
list(POP_FRONT lines header)
string(REPLACE "," ";" header "${header}")
list(FIND header "Z" iz)
list(FIND header "A" ia)
list(FIND header "E_mic" ie)
if(iz LESS 0 OR ia LESS 0 OR ie LESS 0)
  message(FATAL_ERROR "${FRDM}: no Z, A or E_mic column")
endif()
set(rows "")
foreach(line IN LISTS lines)
  string(REPLACE "," ";" f "${line}")
  list(GET f ${iz} z)
  if(z LESS 80)
    continue()
  endif()
  list(GET f ${ia} a)
  list(GET f ${ie} e)
  if(e STREQUAL "")
    continue()
  endif()
  string(APPEND rows "    {${z}, ${a}, ${e}},\n")
endforeach()
file(READ "${TRAIN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," arr "${hex}")
file(WRITE "${OUT}.tmp"
"// Generated from data/frdm2012_masses.csv and data/er/train.csv at build time; do not edit.
#include <string_view>

#include \"er/shell.hpp\"

namespace hicap {
namespace detail {
namespace {
const ShellEntry kShell[] = {
${rows}};
}  // namespace
std::span<const ShellEntry> frdm_shell_table() { return kShell; }
}  // namespace detail

namespace {
const char kTrain[] = {${arr} 0};
}  // namespace
std::string_view er_training_text() { return std::string_view(kTrain, ${bytes}); }

}  // namespace hicap
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
