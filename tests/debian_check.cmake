# Builds the Debian packages with cpack into a scratch folder and checks them as
# a user and as Debian's lintian would: lintian reports no error or warning; the
# program's package holds the program, its man pages, the measured data and the
# docs but no header or library, and depends on nothing it would pull in through
# Recommends; unpacked, it gives a first result, its man pages read, and it finds
# and compares an installed data set.
#   cmake -DBUILD_DIR=<build> -DLINTIAN=<lintian or empty> -P debian_check.cmake
set(work ${BUILD_DIR}/debian-check)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "cpack failed:\n${out}\n${err}")
endif()
file(GLOB debs ${work}/*.deb)
foreach(p hicap libhicap-dev)
  if(NOT debs MATCHES "/${p}_[^/;]*\\.deb")
    message(FATAL_ERROR "no package ${p} among: ${debs}")
  endif()
endforeach()

foreach(deb ${debs})
  execute_process(COMMAND dpkg-deb -f ${deb} Package Maintainer Recommends Depends
                  OUTPUT_VARIABLE fields RESULT_VARIABLE rc)
  if(rc OR fields MATCHES "localhost" OR fields MATCHES "Recommends:")
    message(FATAL_ERROR "${deb}: fields\n${fields}")
  endif()
endforeach()

file(GLOB program ${work}/hicap_*.deb)
execute_process(COMMAND dpkg-deb -c ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
foreach(path usr/bin/hicap usr/share/man/man1/hicap.1.gz usr/share/man/man1/hicap-calc.1.gz
             usr/share/man/man1/hicap-er.1.gz usr/share/hicap/exp/48Ca_238U.txt
             usr/share/doc/hicap/copyright usr/share/doc/hicap/README.md
             usr/share/doc/hicap/data/exp/README.md usr/share/doc/hicap/docs/model.md)
  if(NOT listing MATCHES "\\./${path}\n")
    message(FATAL_ERROR "the program's package lacks ${path}:\n${listing}")
  endif()
endforeach()
# A man page for every command the program lists.
execute_process(COMMAND ${BUILD_DIR}/hicap --help OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n  [a-z]+ " commands "${help}")
if(NOT commands)
  message(FATAL_ERROR "no command in hicap --help:\n${help}")
endif()
foreach(c ${commands})
  string(STRIP "${c}" c)
  if(NOT listing MATCHES "usr/share/man/man1/hicap-${c}\\.1\\.gz\n")
    message(FATAL_ERROR "no man page hicap-${c}(1): add ${c} to HICAP_MAN_COMMANDS")
  endif()
endforeach()
if(listing MATCHES "usr/include" OR listing MATCHES "\\.a\n")
  message(FATAL_ERROR "headers or a library in the program's package:\n${listing}")
endif()

# Unpacked anywhere, the program finds its own data beside it.
execute_process(COMMAND dpkg-deb -x ${program} ${work}/root RESULT_VARIABLE rc)
execute_process(COMMAND ${work}/root/usr/bin/hicap calc 48Ca+208Pb --ecm 180 --format csv
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "^Ecm_MeV,")
  message(FATAL_ERROR "the packaged hicap calc: ${out} ${err} (status ${rc})")
endif()
execute_process(COMMAND ${work}/root/usr/bin/hicap data path 48Ca_238U.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc OR NOT path STREQUAL "${work}/root/usr/share/hicap/exp/48Ca_238U.txt")
  message(FATAL_ERROR "the packaged hicap data path printed: ${path} (status ${rc})")
endif()
execute_process(COMMAND ${work}/root/usr/bin/hicap compare ${path} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "Nishio")
  message(FATAL_ERROR "the packaged hicap compare: ${out} (status ${rc})")
endif()
# The man page of a command holds its options and its examples one per line.
execute_process(COMMAND gzip -dc ${work}/root/usr/share/man/man1/hicap-calc.1.gz OUTPUT_VARIABLE man)
if(NOT man MATCHES "B\\\\-\\\\-estar" OR NOT man MATCHES "\\.SH EXAMPLES\n\\.IP\nhicap calc 48Ca\\+208Pb\n\\.IP\n")
  message(FATAL_ERROR "hicap-calc.1:\n${man}")
endif()

if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --allow-root --fail-on error,warning ${debs}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "lintian:\n${out}\n${err}")
  endif()
  message("lintian: no error or warning in ${debs}")
else()
  message("SKIPPED [1] debian_check.cmake: lintian not installed (Debian: lintian); the packages were not linted")
endif()
file(REMOVE_RECURSE ${work})
