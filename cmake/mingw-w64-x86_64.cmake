# Cross-compiling for 64-bit Windows with Debian's MinGW-w64. The -posix flavour of the
# compilers is named outright: the win32-threads one has no std::thread, which Qt needs.
# Our own Qt and Connector/C builds are searched through CMAKE_FIND_ROOT_PATH given on the
# command line; this file only adds the compiler's own root to it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT "/usr/x86_64-w64-mingw32" IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
endif()
# Build tools (moc, rcc, pkg-config) are the host's; libraries, headers and packages must
# never be, or a Linux library would end up linked into a Windows program.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
