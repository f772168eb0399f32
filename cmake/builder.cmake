# The nuclide-table builder and the built-in table it makes at build time.
#
# The builder's sources and the table reader form object libraries shared by
# hicap_core and by the host program mkbuiltin, which writes the built-in table
# into the build tree: its text, and what the reader makes of it (records,
# index, grid, digest) as constant data, computed by the same object code the
# program runs. mkbuiltin does not link hicap_core, which needs its output.

add_library(hicap_builder_obj OBJECT
  src/builder/decimal.cpp src/builder/sources.cpp src/builder/build_table.cpp)
target_include_directories(hicap_builder_obj PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)

add_library(hicap_table_obj OBJECT
  src/error.cpp src/text/numparse.cpp src/text/sha256.cpp src/model/grid.cpp
  src/table/table.cpp src/text/files.cpp)
target_include_directories(hicap_table_obj PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include
  ${CMAKE_CURRENT_SOURCE_DIR}/src)

add_executable(hicap_mkbuiltin tools/mkbuiltin.cpp
  $<TARGET_OBJECTS:hicap_table_obj> $<TARGET_OBJECTS:hicap_builder_obj>)
target_include_directories(hicap_mkbuiltin PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include
  ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(hicap_mkbuiltin PRIVATE nettle)

set(HICAP_BUILTIN_AME ${CMAKE_CURRENT_SOURCE_DIR}/data/ame2020-mass.mas20.txt)
set(HICAP_BUILTIN_FRDM ${CMAKE_CURRENT_SOURCE_DIR}/data/frdm2012_masses.csv)
set(HICAP_BUILTIN_CPP ${CMAKE_BINARY_DIR}/generated/builtin_table.cpp)
add_custom_command(
  OUTPUT ${HICAP_BUILTIN_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND hicap_mkbuiltin ${HICAP_BUILTIN_AME} ${HICAP_BUILTIN_FRDM} ${HICAP_BUILTIN_CPP}
  DEPENDS hicap_mkbuiltin ${HICAP_BUILTIN_AME} ${HICAP_BUILTIN_FRDM}
  COMMENT "Building the built-in nuclide table from data/"
  VERBATIM)
# The text is one 300 kB string literal: fine for the compilers we build with,
# beyond the 64 kB that the standard asks every compiler to take (clang says so).
set_source_files_properties(${HICAP_BUILTIN_CPP} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/src/builder
  COMPILE_OPTIONS $<$<CXX_COMPILER_ID:Clang>:-Wno-overlength-strings>)

target_sources(hicap_core PRIVATE $<TARGET_OBJECTS:hicap_table_obj>
  $<TARGET_OBJECTS:hicap_builder_obj> ${HICAP_BUILTIN_CPP})
