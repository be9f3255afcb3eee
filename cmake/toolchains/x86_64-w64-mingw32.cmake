# Windows x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, for std::thread); the programs and tests run under
# wine (64-bit). Libraries (yaml-cpp, CLI11, libgsm, GoogleTest, libebur128) are
# built from their Debian sources under build-cross/deps/x86_64-w64-mingw32
# by tools/cross-setup.sh, and linked statically, so that the .exe files need
# no DLLs beside them. Without libsndfile and GNU MPFR for MinGW, the build
# writes WAV only (SONGPLAYER_SNDFILE is OFF on Windows) and leaves out the
# tests against MPFR.
get_filename_component(SONGPLAYER_CROSS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../../build-cross/deps/x86_64-w64-mingw32 ABSOLUTE)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SONGPLAYER_CROSS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Debian's launcher: it runs a 64-bit program with wine64 (which has no
# command of its own on PATH). Wine's own messages stay off.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all wine)
# pkg-config (libebur128) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} ${SONGPLAYER_CROSS_DEPS}/lib/pkgconfig)
