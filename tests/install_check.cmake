# Installs the build into a fresh prefix, builds the example program against it
# with find_package(hicap), and runs it on 48Ca + 208Pb with the built-in table.
set(work ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/find_package -B ${work}/example
                        -DCMAKE_PREFIX_PATH=${work}/prefix -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "configuring the example failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/example
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "building the example failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${work}/example/barrier 48Ca+208Pb RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL "VB = 174.159 MeV  RB = 10.376 fm  W = 2.078 MeV\n")
  message(FATAL_ERROR "the example printed: ${out} (status ${rc})")
endif()
# A nuclide the table lacks is an error by default, naming what is missing.
execute_process(COMMAND ${work}/example/barrier 48Ca+300U RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "^48Ca\\+300U: not in the table built-in: compound nucleus 348Cn")
  message(FATAL_ERROR "the example on 48Ca+300U printed: ${out} ${err} (status ${rc})")
endif()
# The installed headers are the user API alone: none includes an internal one.
file(GLOB headers ${work}/prefix/include/hicap/*.hpp)
if(NOT headers OR EXISTS ${work}/prefix/include/hicap/freeform.hpp)
  message(FATAL_ERROR "installed headers: ${headers}")
endif()
foreach(h ${headers})
  file(STRINGS ${h} internal REGEX "#include \"")
  if(internal)
    message(FATAL_ERROR "${h} includes an internal header: ${internal}")
  endif()
endforeach()
if(NOT EXISTS ${work}/prefix/bin/hicap)
  message(FATAL_ERROR "the program was not installed")
endif()
# The installed program finds its bundled measured sets as installed files, and
# a command reads them from there (not from the source tree it was built from).
execute_process(COMMAND ${work}/prefix/bin/hicap data path 48Ca_238U.txt RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out STREQUAL "${work}/prefix/share/hicap/exp/48Ca_238U.txt\n")
  message(FATAL_ERROR "hicap data path printed: ${out} ${err} (status ${rc})")
endif()
file(READ ${SOURCE_DIR}/data/exp/48Ca_238U.txt shipped)
file(READ ${work}/prefix/share/hicap/exp/48Ca_238U.txt installed)
if(NOT shipped STREQUAL installed)
  message(FATAL_ERROR "the installed 48Ca_238U.txt differs from data/exp's")
endif()
execute_process(COMMAND ${work}/prefix/bin/hicap compare ${work}/prefix/share/hicap/exp/48Ca_238U.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "Nishio")
  message(FATAL_ERROR "hicap compare on the installed set: ${out} ${err} (status ${rc})")
endif()
file(REMOVE_RECURSE ${work})
