# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints, for every test
# that was skipped and every pytest case skipped inside the Python tests, the
# reason it gave, so that a skip never passes unexplained.
#   cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P skip_reasons.cmake
# While ctest runs, and so when it calls this script, the log of this run is
# still LastTest.log.tmp (renamed when ctest ends); LastTest.log is then the
# previous run's, or none on a fresh build.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" lines)
set(name "")
set(reason "")
set(after_skipped FALSE)
set(report "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(reason "")
    set(after_skipped FALSE)
  elseif(after_skipped)
    # GoogleTest writes the reason on the line after "file:line: Skipped".
    set(reason "${line}")
    set(after_skipped FALSE)
  elseif(line MATCHES ": Skipped$")
    set(after_skipped TRUE)
  elseif(line MATCHES "^SKIPPED \\[[0-9]+\\] (.*)$")
    # pytest -rs: "SKIPPED [1] tests/test_x.py:12: reason"
    string(APPEND report "  ${name}: ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^Test Skipped" OR line MATCHES "^Skip regular expression found in output")
    if(reason STREQUAL "")
      set(reason "(no reason given)")
    endif()
    string(APPEND report "  ${name}: ${reason}\n")
  endif()
endforeach()
if(NOT report STREQUAL "")
  message("Skipped, with the reasons the tests gave:\n${report}")
endif()
