# Installation and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX
#     PREFIX/bin                       the four programs and the two stand-ins
#     PREFIX/share/man/man1            one manual page per program (gzip-compressed)
#     PREFIX/share/doc/kestrane-suite  the pilot's guide, the licence, copyright, changelog
#
#   cpack -G DEB --config BUILD/CPackConfig.cmake
#     the same files under /usr, dependencies from dpkg-shlibdeps
#
# The manual pages have one source form, man(7) roff in man/; they are
# compressed at build time (gzip -9n, so the package is reproducible).

set(VRN_PACKAGE_NAME kestrane-suite)
set(VRN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VRN_PACKAGE_NAME})
set(VRN_MAN_PAGES PULL-VRN MAKE-VRN VRFY-VRN PULLVRN2 recorder-sim vario-sim)

find_program(VRN_GZIP gzip REQUIRED)
set(VRN_COMPRESSED_DOCS)
foreach(page IN LISTS VRN_MAN_PAGES)
  set(src ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VRN_GZIP} -9nc ${src} > ${out}
    DEPENDS ${src} VERBATIM)
  list(APPEND VRN_COMPRESSED_DOCS ${out})
endforeach()
set(VRN_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${VRN_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${VRN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/docs/changelog > ${VRN_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog VERBATIM)
list(APPEND VRN_COMPRESSED_DOCS ${VRN_CHANGELOG})
add_custom_target(vrn_docs ALL DEPENDS ${VRN_COMPRESSED_DOCS})

install(TARGETS PULL-VRN MAKE-VRN VRFY-VRN PULLVRN2 recorder-sim vario-sim
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(page IN LISTS VRN_MAN_PAGES)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES docs/guide.md LICENSE docs/copyright ${VRN_CHANGELOG} DESTINATION ${VRN_DOC_DIR})

set(CPACK_PACKAGE_NAME ${VRN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Kestrane suite developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrane suite developers <kestrane-suite@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download and convert Kestrane glider flight logs")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${VRN_PACKAGE_NAME}_${PROJECT_VERSION}_${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description; CPack puts the summary line before it, a blank
# before each line and " ." for an empty one (lines with a blank of their own
# are shown as they are).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Command-line programs that glider pilots use with two Kestrane instruments
on a serial port (RS-232 or a USB serial adapter):

 PULL-VRN  downloads flight logs from the Kestrane GPS flight recorder
           into checked .ZOR files and converts them with MAKE-VRN;
 MAKE-VRN  converts .ZOR files into IGC files;
 VRFY-VRN  reports on a .ZOR file: pilot, aircraft, seal, data
           integrity and security check;
 PULLVRN2  downloads IGC files from the Kestrane 740 variometer, on a
           full-screen list or unattended.

Two stand-in instruments (recorder-sim, vario-sim) serve on a
pseudo-terminal, for trying the programs without the instruments.
The pilot's guide is in /usr/share/doc/kestrane-suite/guide.md.")
include(CPack)
