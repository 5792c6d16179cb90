# 32-bit ARM, hard float (armeabi-v7a): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(TAGWELL_TRIPLET arm-linux-gnueabihf)
set(TAGWELL_DEBIAN_ARCH armhf)
set(TAGWELL_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes an ABI change of GCC 7.1 in passing some std::vector arguments;
# nothing here links against code built before it.
if(TAGWELL_CROSS_COMPILER STREQUAL "gcc")
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
endif()
