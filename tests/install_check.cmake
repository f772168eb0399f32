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
if(NOT EXISTS ${work}/prefix/bin/hicap)
  message(FATAL_ERROR "the program was not installed")
endif()
file(REMOVE_RECURSE ${work})
