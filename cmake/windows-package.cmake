# The download for Windows users: `cpack` in the Windows build makes a ZIP
# with the four programs, a plain-text guide and the licence, their lines
# ended with CR LF for Windows' editors, and from the same files an
# installer (windows/msi.cmake, when wixl and msibuild of msitools are
# there):
#   KestraneSuite-<version>-win64.zip
#     bin/PULL-VRN.EXE  bin/MAKE-VRN.EXE  bin/VRFY-VRN.EXE  bin/PULLVRN2.EXE
#     GUIDE.TXT (docs/guide.md) or README.TXT (README.md)
#     LICENSE.TXT (LICENSE, where the source tree has one)
#   KestraneSuite-<version>-win64.msi (windows/suite.wxs)

# A text file of the source tree as a DOS text file in the build folder,
# installed at the top of the package under the name given.
function(vrn_dos_text source name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/${name} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/package/${name} DESTINATION .)
endfunction()

if(EXISTS ${CMAKE_SOURCE_DIR}/docs/guide.md)
  vrn_dos_text(${CMAKE_SOURCE_DIR}/docs/guide.md GUIDE.TXT)
else()
  vrn_dos_text(${CMAKE_SOURCE_DIR}/README.md README.TXT)
endif()
foreach(licence LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${licence})
    vrn_dos_text(${CMAKE_SOURCE_DIR}/${licence} LICENSE.TXT)
    break()
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
find_program(VRN_WIXL wixl)
find_program(VRN_MSIBUILD msibuild)
if(VRN_WIXL AND VRN_MSIBUILD AND EXISTS ${CMAKE_SOURCE_DIR}/docs/guide.md)
  list(APPEND CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/windows/msi.cmake)
  set(CPACK_VRN_WIXL ${VRN_WIXL})
  set(CPACK_VRN_MSIBUILD ${VRN_MSIBUILD})
  set(CPACK_VRN_WXS ${CMAKE_SOURCE_DIR}/cmake/windows/suite.wxs)
else()
  message(STATUS "No wixl and msibuild (Debian: wixl, msitools): cpack makes the ZIP only, no installer")
endif()
set(CPACK_PACKAGE_NAME KestraneSuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrane flight recorder and 740 variometer programs for Windows")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
