# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu), with
# SSE2 arithmetic: the compiler's x87 default would change the output bits
# (CMakeLists.txt refuses such a build). The programs run under qemu-i386
# (see below) with the i386 C library (libc6:i386). Libraries: Debian's
# i386 multiarch packages, yaml-cpp from its Debian source under
# build-cross/deps/i686-linux-gnu (made by tools/cross-setup.sh).
get_filename_component(SONGPLAYER_CROSS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../../build-cross/deps/i686-linux-gnu ABSOLUTE)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
# The programs and tests run under qemu-i386: a 64-bit kernel built without
# 32-bit support (as some virtual machines are) cannot run them itself, and
# qemu's SSE2 arithmetic is IEEE's, bit for bit.
find_program(SONGPLAYER_QEMU_I386 qemu-i386)
if(SONGPLAYER_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SONGPLAYER_QEMU_I386})
endif()
list(APPEND CMAKE_PREFIX_PATH ${SONGPLAYER_CROSS_DEPS})
# pkg-config (which FindOpenSSL asks) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
