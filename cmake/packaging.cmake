# What an installed hicap brings besides the program and the library: the man
# pages, the README with the documents it links to, the licence; and
# `cpack -G DEB` from the build directory for three Debian packages that install
# under /usr:
#   hicap           the program, its man pages, the bundled measured data, the docs
#   libhicap-dev    the headers, the static library and the CMake package
#   python3-hicap   the Python module (when it is built)
# Every install() names its component (program, dev, python).

# The man pages, generated from the program's own --help with help2man (Debian
# help2man): hicap(1) and one page per command, hicap-calc(1), hicap-scan(1),
# ... The help goes through cmake/man_help.sh (hicap-COMMAND, a link to it,
# gives that command's), which sets the examples one per paragraph. Without
# help2man there are none, and a package build says so.
set(HICAP_MAN_COMMANDS calc scan table compare validate plot fit er stopping data)
find_program(HICAP_HELP2MAN help2man)
find_program(HICAP_GZIP gzip)
if(HICAP_HELP2MAN AND HICAP_GZIP)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  file(GENERATE OUTPUT ${man_dir}/hicap INPUT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_help.sh
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
  set(man_pages "")
  set(see_also "")
  foreach(cmd ${HICAP_MAN_COMMANDS})
    string(APPEND see_also ".BR hicap-${cmd} (1)\n")
  endforeach()
  file(WRITE ${man_dir}/see-also.h2m "[SEE ALSO]\n${see_also}")
  file(WRITE ${man_dir}/command.h2m "[SEE ALSO]\n.BR hicap (1)\n")
  foreach(page hicap ${HICAP_MAN_COMMANDS})
    if(page STREQUAL "hicap")
      set(name hicap)
      set(run "")
      set(includes --include ${CMAKE_CURRENT_SOURCE_DIR}/docs/hicap.h2m --include ${man_dir}/see-also.h2m)
      set(summary "capture and evaporation-residue cross sections of heavy-ion reactions")
    else()
      set(name hicap-${page})
      set(run ${page})
      set(includes --include ${man_dir}/command.h2m)
      set(summary "hicap ${page}, a command of hicap(1)")
      file(CREATE_LINK hicap ${man_dir}/${name} SYMBOLIC)
    endif()
    add_custom_command(
      OUTPUT ${man_dir}/${name}.1.gz
      COMMAND ${HICAP_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --name ${summary} ${includes} --output ${man_dir}/${name}.1 ${man_dir}/${name}
      COMMAND ${HICAP_GZIP} -9nf ${man_dir}/${name}.1
      DEPENDS hicap ${CMAKE_CURRENT_SOURCE_DIR}/docs/hicap.h2m ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_help.sh
      COMMENT "Writing the man page ${name}.1 from hicap ${run} --help"
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${name}.1.gz)
  endforeach()
  add_custom_target(hicap_man ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
else()
  message(STATUS "no man pages: help2man or gzip not found (Debian: help2man)")
endif()

# The README and the documents it links to, at the same relative places.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
install(FILES data/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/data COMPONENT program)
install(FILES data/exp/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/data/exp COMPONENT program)
install(FILES data/er/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/data/er COMPONENT program)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT program
        FILES_MATCHING PATTERN "*.md")

# Who the packages name as maintainer: HICAP_PACKAGE_MAINTAINER, else Debian's
# DEBFULLNAME and DEBEMAIL of the one who builds them, else the project's.
if(NOT HICAP_PACKAGE_MAINTAINER)
  if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(HICAP_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(HICAP_PACKAGE_MAINTAINER "hicap maintainers <maintainers@users.noreply.c-seed-0febd1de.example>")
  endif()
endif()
set(HICAP_PACKAGE_MAINTAINER "${HICAP_PACKAGE_MAINTAINER}" CACHE STRING "Maintainer of the Debian packages")

# Each package's own copyright file (machine-readable: the code, the mass
# evaluations, the EXFOR data) and changelog, as Debian policy asks; and for
# the program the lintian override that states why its binary is static. Only
# package builds install them (EXCLUDE_FROM_ALL): cpack asks for them by
# component.
configure_file(cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${HICAP_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(hicap_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
set(HICAP_DEB_PACKAGES program hicap dev libhicap-dev)
if(HICAP_PYTHON)
  list(APPEND HICAP_DEB_PACKAGES python python3-hicap)
endif()
set(CPACK_COMPONENTS_ALL "")
while(HICAP_DEB_PACKAGES)
  list(POP_FRONT HICAP_DEB_PACKAGES component package)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${package})
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endwhile()
if(HICAP_LINK_STATIC)
  file(WRITE ${CMAKE_BINARY_DIR}/debian/hicap.lintian-overrides
    "# Linked statically on purpose: a run starts with a quarter of the page faults\n"
    "# and instructions of a dynamic one, and users script thousands of runs.\n"
    "hicap: statically-linked-binary [usr/bin/hicap]\n")
  install(FILES ${CMAKE_BINARY_DIR}/debian/hicap.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME hicap
          COMPONENT program EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME hicap)
set(CPACK_PACKAGE_VENDOR "The hicap developers")
set(CPACK_PACKAGE_CONTACT "${HICAP_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "capture and residue cross sections of heavy-ion reactions
hicap computes capture cross sections of heavy-ion reactions from a Gaussian
distribution of Coulomb barriers derived from a nuclide table (AME2020 and
FRDM(2012) built in), the evaporation-residue cross sections of the xn
channels, and the energy a beam loses in a backing and a target. This package
holds the command-line program with its man pages, the measured excitation
functions it is validated against, and the documentation.")
# The static program needs nothing; a dynamic one the C library and nettle
# (the C++ runtime is linked in). gnuplot draws the figures of hicap plot.
if(NOT HICAP_LINK_STATIC)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6, libnettle8")
endif()
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "gnuplot-nox")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "capture cross sections of heavy-ion reactions - C++ library
The C++ library of hicap (a static library with the built-in nuclide table),
its headers and a CMake package: find_package(hicap) gives hicap::core.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "nettle-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "hicap")

if(HICAP_PYTHON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "capture cross sections of heavy-ion reactions - Python 3
The Python module of hicap: the same numbers as the command line, to the
last bit, as numpy arrays; hicap.plot draws them with matplotlib.")
  # The module needs the interpreter it was built for, its numpy, and the C
  # and C++ runtimes.
  math(EXPR HICAP_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${HICAP_PYTHON_NEXT_MINOR}), python3-numpy, libc6, libstdc++6, libgcc-s1, libnettle8")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)

# The Debian packages as cpack makes them, checked with lintian where it is
# installed (tests/debian_check.cmake); needs dpkg-deb and the man pages.
find_program(HICAP_DPKG_DEB dpkg-deb)
find_program(HICAP_LINTIAN lintian)
if(HICAP_TESTS AND NOT HICAP_SANITIZE AND HICAP_DPKG_DEB AND TARGET hicap_man)
  add_test(NAME DebianPackages
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DLINTIAN=${HICAP_LINTIAN}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/debian_check.cmake)
  set_tests_properties(DebianPackages PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
endif()
