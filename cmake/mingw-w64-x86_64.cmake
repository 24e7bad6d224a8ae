# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
# Statically linked, so that each .EXE runs with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VRN_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 tools")
# The POSIX thread model where Debian has both (std::thread and friends).
find_program(CMAKE_C_COMPILER NAMES ${VRN_MINGW_PREFIX}-gcc-posix ${VRN_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VRN_MINGW_PREFIX}-g++-posix ${VRN_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VRN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VRN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests of the Windows build run under Wine when it is there.
find_program(VRN_WINE NAMES wine wine64)
if(VRN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VRN_WINE})
endif()
# The programs' names as DOS wrote them: PULL-VRN.EXE, MAKE-VRN.EXE, ...
set(CMAKE_EXECUTABLE_SUFFIX .EXE)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .EXE)
set(CMAKE_EXECUTABLE_SUFFIX_C .EXE)
# GCC 12 warns of overlapping copies inside std::string that cannot happen
# (GCC bug 105329, fixed in 13); every other warning stays on.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
