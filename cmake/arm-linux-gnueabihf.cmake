# Cross-compiles the programs for 32-bit ARM Linux with hardware floating
# point (Debian armhf; Raspberry Pi OS 32-bit on ARMv7 or later: a Pi 2, 3,
# 4, 5 or Zero 2, as Debian's armhf is built for ARMv7) on Debian with the package
# g++-arm-linux-gnueabihf; tests run under qemu-user-static (cmake/qemu-run)
# with the armhf libraries of Debian's multiarch packages (libc6:armhf,
# libstdc++6:armhf, libfaketime:armhf).
# File offsets and times are 64 bits there too (CMakeLists.txt).
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZW_TARGET arm-linux-gnueabihf)
set(ZW_QEMU qemu-arm-static)
set(ZW_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes at each sort of 64-bit keys that their passing changed in GCC
# 7.1; one compiler builds everything here, so the change cannot matter.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
