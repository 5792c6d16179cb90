# JNI and the Android logging API, as imported targets tagwell::jni and tagwell::log.
if(ANDROID)
  # The NDK's sysroot carries jni.h; liblog is the platform's.
  find_library(TAGWELL_LOG_LIBRARY log REQUIRED)
  add_library(tagwell::jni INTERFACE IMPORTED)
  add_library(tagwell::log INTERFACE IMPORTED)
  target_link_libraries(tagwell::log INTERFACE ${TAGWELL_LOG_LIBRARY})
else()
  # FindJNI looks in a few fixed places; point it at the JDK of the javac on PATH.
  if(NOT DEFINED ENV{JAVA_HOME})
    find_program(TAGWELL_JAVAC javac)
    if(TAGWELL_JAVAC)
      file(REAL_PATH ${TAGWELL_JAVAC} javac_path)
      get_filename_component(java_home ${javac_path} DIRECTORY)
      get_filename_component(java_home ${java_home} DIRECTORY)
      set(ENV{JAVA_HOME} ${java_home})
    endif()
  endif()
  find_package(JNI COMPONENTS JVM)
  if(NOT JNI_FOUND)
    message(FATAL_ERROR "JNI not found: install a JDK (Debian: openjdk-17-jdk-headless) or set JAVA_HOME")
  endif()
  add_library(tagwell::jni INTERFACE IMPORTED)
  target_include_directories(tagwell::jni INTERFACE ${JNI_INCLUDE_DIRS})

  # Debian's android-liblog-dev: <android/log.h> under /usr/include/android,
  # liblog under the multiarch android/ folder, off the default linker path.
  find_path(TAGWELL_LOG_INCLUDE_DIR android/log.h PATH_SUFFIXES android)
  find_library(TAGWELL_LOG_LIBRARY log PATH_SUFFIXES android ${CMAKE_LIBRARY_ARCHITECTURE}/android)
  if(NOT TAGWELL_LOG_INCLUDE_DIR OR NOT TAGWELL_LOG_LIBRARY)
    message(FATAL_ERROR "The Android logging API was not found: install android-liblog-dev (Debian)")
  endif()
  get_filename_component(TAGWELL_LOG_LIBRARY_DIR ${TAGWELL_LOG_LIBRARY} DIRECTORY)
  add_library(tagwell::log INTERFACE IMPORTED)
  target_include_directories(tagwell::log INTERFACE ${TAGWELL_LOG_INCLUDE_DIR})
  # Linked by its full path off the implicit folders, liblog gets the build
  # tree's rpath from CMake; the installed library keeps it (cmake/Install.cmake).
  target_link_libraries(tagwell::log INTERFACE ${TAGWELL_LOG_LIBRARY})

  # JAVA_JVM_LIBRARY, for the tests' embedded JVM.
  if(NOT JAVA_JVM_LIBRARY)
    message(FATAL_ERROR "libjvm not found: install openjdk-17-jdk-headless")
  endif()
endif()
