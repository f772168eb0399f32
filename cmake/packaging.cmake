# What an installed hicap brings besides the program and the library: the man
# page, the README and the licence; and `cpack -G DEB` from the build directory
# for a Debian package that installs under /usr.

# The man page, generated from the program's own --help and --version with
# help2man (Debian help2man). Without help2man there is none, and a package
# build says so.
find_program(HICAP_HELP2MAN help2man)
if(HICAP_HELP2MAN)
  set(HICAP_MAN ${CMAKE_BINARY_DIR}/man/hicap.1)
  add_custom_command(
    OUTPUT ${HICAP_MAN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HICAP_HELP2MAN} --no-info --no-discard-stderr
            --name "capture and evaporation-residue cross sections of heavy-ion reactions"
            --include ${CMAKE_CURRENT_SOURCE_DIR}/docs/hicap.h2m
            --output ${HICAP_MAN} $<TARGET_FILE:hicap>
    DEPENDS hicap ${CMAKE_CURRENT_SOURCE_DIR}/docs/hicap.h2m
    COMMENT "Writing the man page hicap.1 from hicap --help"
    VERBATIM)
  add_custom_target(hicap_man ALL DEPENDS ${HICAP_MAN})
  install(FILES ${HICAP_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "no man page: help2man not found (Debian: help2man)")
endif()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME DATA.md)
install(FILES data/exp/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME MEASURED-DATA.md)
install(FILES data/er/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME RESIDUE-DATA.md)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")

set(CPACK_PACKAGE_NAME hicap)
set(CPACK_PACKAGE_VENDOR "The hicap developers")
set(CPACK_PACKAGE_CONTACT "The hicap developers <hicap@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "capture cross sections of heavy-ion reactions")
set(CPACK_PACKAGE_DESCRIPTION "hicap computes capture cross sections of heavy-ion reactions from a \
Gaussian distribution of Coulomb barriers derived from a nuclide table (AME2020 and FRDM(2012) \
built in): a command line, a C++ library and a Python module.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The program is linked statically where it can be; the Python module needs the
# interpreter it was built for, its numpy, and the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
if(HICAP_PYTHON)
  math(EXPR HICAP_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
         ", python3 (<< ${Python3_VERSION_MAJOR}.${HICAP_PYTHON_NEXT_MINOR}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/hicap")
set(CPACK_GENERATOR DEB)
include(CPack)
