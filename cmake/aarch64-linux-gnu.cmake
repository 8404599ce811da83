# Cross-compiles the programs for 64-bit ARM Linux (Debian arm64, Raspberry
# Pi OS 64-bit) on Debian with the package g++-aarch64-linux-gnu; tests run
# under qemu-user-static (cmake/qemu-run) with the arm64 libraries of
# Debian's multiarch packages (libc6:arm64, libstdc++6:arm64,
# libfaketime:arm64).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZW_TARGET aarch64-linux-gnu)
set(ZW_QEMU qemu-aarch64-static)
set(ZW_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
