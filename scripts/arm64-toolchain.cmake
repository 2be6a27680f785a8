# Cross-building for arm64 with Debian's cross compiler (g++-aarch64-linux-gnu)
# against the arm64 libraries of a multiarch system (libhwy-dev:arm64,
# libgtest-dev:arm64 and the codec libraries); the programs and tests run
# under qemu-user. Used by
# scripts/arm64-test.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Packages are looked up in the arm64 library folders, pkg-config's among
# them (the codec libraries of formats/).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The programs load the multiarch arm64 C library (libc6:arm64, which the
# arm64 packages above bring). Given the cross compiler's own as its root
# (-L /usr/aarch64-linux-gnu), qemu 7.2 leaves threads waiting on condition
# variables for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
