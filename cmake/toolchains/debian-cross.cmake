# Shared part of the cross toolchains for Debian's multiarch: the target's
# libraries (glibc, libstdc++, GoogleTest, umockdev, liblog, the JDK) live in
# /usr/lib/<triplet>, installed as <package>:<arch>. Included by the files of
# this folder after they set TAGWELL_TRIPLET, TAGWELL_DEBIAN_ARCH, TAGWELL_QEMU
# and CMAKE_SYSTEM_PROCESSOR. -DTAGWELL_CROSS_COMPILER=clang compiles with clang
# (the NDK's compiler) in place of the cross GCC.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAGWELL_TRIPLET})

if(NOT TAGWELL_CROSS_COMPILER)
  set(TAGWELL_CROSS_COMPILER gcc)
endif()
set(TAGWELL_CROSS_COMPILER ${TAGWELL_CROSS_COMPILER} CACHE STRING "Cross compiler: gcc or clang")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAGWELL_CROSS_COMPILER)
if(TAGWELL_CROSS_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${TAGWELL_TRIPLET})
  set(CMAKE_CXX_COMPILER_TARGET ${TAGWELL_TRIPLET})
  set(CMAKE_NM /usr/bin/${TAGWELL_TRIPLET}-nm CACHE FILEPATH "")
elseif(TAGWELL_CROSS_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER ${TAGWELL_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${TAGWELL_TRIPLET}-g++)
else()
  message(FATAL_ERROR "TAGWELL_CROSS_COMPILER is gcc or clang, not ${TAGWELL_CROSS_COMPILER}")
endif()

set(PKG_CONFIG_EXECUTABLE /usr/bin/${TAGWELL_TRIPLET}-pkg-config CACHE FILEPATH "")

# The target's JDK, for jni.h and the tests' embedded JVM; javac and jar stay
# the host's.
set(tagwell_target_jdk /usr/lib/jvm/java-17-openjdk-${TAGWELL_DEBIAN_ARCH})
set(JAVA_INCLUDE_PATH ${tagwell_target_jdk}/include CACHE PATH "")
set(JAVA_INCLUDE_PATH2 ${tagwell_target_jdk}/include/linux CACHE PATH "")
set(JAVA_JVM_LIBRARY ${tagwell_target_jdk}/lib/server/libjvm.so CACHE FILEPATH "")
# A Java program that loads the library (the demo, Java tests) runs on the
# target's JVM, under qemu.
set(Java_JAVA_EXECUTABLE ${tagwell_target_jdk}/bin/java CACHE FILEPATH "" FORCE)

# Target programs that the build itself runs (generators in custom commands,
# tests added by target name) run under qemu; the tests' own launcher,
# run-under-umockdev, leaves them to binfmt_misc. LeakSanitizer cannot run
# under qemu (it fails at exit), so a sanitized build leaves it off.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ASAN_OPTIONS=detect_leaks=0 /usr/bin/qemu-${TAGWELL_QEMU}-static)

# Programs (javac, jar, nm, readelf, umockdev-wrapper) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
