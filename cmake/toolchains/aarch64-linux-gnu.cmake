# ARM64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu); the
# programs and tests run under qemu-user. Libraries: the arm64 packages of
# Debian's multiarch (tools/cross-setup.sh installs them) and, for yaml-cpp,
# whose -dev package is not co-installable, a build from its Debian source
# under build-cross/deps/aarch64-linux-gnu (made by tools/cross-setup.sh).
# -ffp-contract=off (in CMakeLists.txt) matters most here: ARM64 compilers
# otherwise fuse a*b+c into one rounding.
get_filename_component(SONGPLAYER_CROSS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../../build-cross/deps/aarch64-linux-gnu ABSOLUTE)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# qemu-aarch64 takes the programs' loader, /lib/ld-linux-aarch64.so.1, from
# the arm64 C library of Debian's multiarch (libc6:arm64, which the arm64
# libraries above depend on), the same build as the libc.so.6 they load.
# The cross compiler's own copy under /usr/aarch64-linux-gnu (-L) is an older
# build; a loader and C library of different builds disagree on the loader's
# shared data, and the first thread a program starts then never comes back.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
list(APPEND CMAKE_PREFIX_PATH ${SONGPLAYER_CROSS_DEPS})
# pkg-config (which FindOpenSSL asks) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
