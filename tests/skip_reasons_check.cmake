# ctest prints the reason of every skip at the end of the run, on a fresh build
# (its first run) and however it is called (--test-dir from elsewhere): a small
# project with one skipping test, run as the README runs the suite.
#   cmake -DWORK=<scratch> -DSCRIPT=<tests/skip_reasons.cmake> -P skip_reasons_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
file(WRITE ${WORK}/src/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(skipping NONE)
enable_testing()
file(WRITE \${CMAKE_BINARY_DIR}/CTestCustom.cmake
  \"set(CTEST_CUSTOM_POST_TEST \\\"\\\\\\\"\${CMAKE_COMMAND}\\\\\\\" -DLOG=\${CMAKE_BINARY_DIR}/Testing/Temporary/LastTest.log -P ${SCRIPT}\\\")\\n\")
add_test(NAME Data.NeedsShared COMMAND sh -c \"echo 'x.cpp:1: Skipped'; echo 'the shared data is absent'; echo '[  SKIPPED ] 1 test'\")
set_tests_properties(Data.NeedsShared PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the small project failed")
endif()
foreach(run first second)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build --output-on-failure
                  WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT out MATCHES "Data.NeedsShared: the shared data is absent")
    message(FATAL_ERROR "the ${run} run did not give the skip's reason:\n${out}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
