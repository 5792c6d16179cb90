# arm64 (arm64-v8a): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(TAGWELL_TRIPLET aarch64-linux-gnu)
set(TAGWELL_DEBIAN_ARCH arm64)
set(TAGWELL_QEMU aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
