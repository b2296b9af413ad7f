# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix-thread
# compiler: the win32-thread one has no std::mutex, which GoogleTest needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# pkg-config reads only the libraries' own prefix (PKG_CONFIG_LIBDIR, set by
# scripts/deps.sh and win.sh), never the host's .pc files.
set(PKG_CONFIG_EXECUTABLE pkg-config)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Never the host's SDL2Config.cmake and the like.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The test programs run through Wine (test discovery and ctest); no
# configure step of the libraries runs anything.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
