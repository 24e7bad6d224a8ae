# The Windows installer, made by `cpack` in the Windows build beside the ZIP
# (CPack's External generator runs this script on the staged files): wixl
# builds the MSI from suite.wxs, and msibuild adds the PATH entry (the
# Environment table), as wixl has no element for it.
#   <package name>-<version>-win64.msi
# Set by windows-package.cmake: CPACK_VRN_WIXL, CPACK_VRN_MSIBUILD, CPACK_VRN_WXS.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
# The files stand in the package's top folder, as in the ZIP.
file(GLOB_RECURSE programs "${staged}/*/PULLVRN2.EXE")
list(GET programs 0 program)
get_filename_component(bin ${program} DIRECTORY)
get_filename_component(top ${bin} DIRECTORY)

# An MSI version has three parts.
set(version ${CPACK_PACKAGE_VERSION_MAJOR}.${CPACK_PACKAGE_VERSION_MINOR})
if(CPACK_PACKAGE_VERSION_PATCH MATCHES "^[0-9]+$")
  string(APPEND version .${CPACK_PACKAGE_VERSION_PATCH})
else()
  string(APPEND version .0)
endif()

set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
# wixl takes the sources relative to the folder it runs in.
execute_process(COMMAND ${CPACK_VRN_WIXL} -a x64 -D Version=${version} -D SourceDir=. -o ${msi} ${CPACK_VRN_WXS}
                WORKING_DIRECTORY ${top} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "wixl could not build ${msi}")
endif()

# Name: = set at install, - removed at uninstall, * the system's; [~]
# the value that was there, so the programs' folder comes last.
set(idt ${CPACK_TOPLEVEL_DIRECTORY}/Environment.idt)
file(WRITE ${idt} "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
                  "PATH\t=-*PATH\t[~];[BINDIR]\tPrograms\n")
execute_process(COMMAND ${CPACK_VRN_MSIBUILD} ${msi} -i ${idt} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "msibuild could not add the PATH entry to ${msi}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
