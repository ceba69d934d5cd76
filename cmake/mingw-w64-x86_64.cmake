# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compilers
# are used because the win32-threads ones lack std::thread in GCC 12, and the
# offline host's iterate suites run on std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELLISANT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELLISANT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELLISANT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELLISANT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TRELLISANT_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TRELLISANT_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Look for headers and libraries in the mingw sysroot only, so nothing from the
# Linux side (OpenImageIO, GTest, ...) is picked up; programs run on the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TRELLISANT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CLI11 is header-only and the same for every target; its Debian package is
# found by path. Its target names /usr/include, which must not reach the cross
# compiler, so offline_host/program/windows.cmake narrows it to the CLI11 headers.
set(CLI11_DIR /usr/share/cmake/CLI11 CACHE PATH "CLI11 package configuration (header-only)")
