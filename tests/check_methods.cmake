# Checks that every native method declared in the Java classes is exported by
# the built libtagwell.so under its JNI name, and that every exported JNI name
# belongs to a declared method. Run as:
#   cmake -DLIBRARY=... -DJAVA_SOURCE_DIR=... -P check_methods.cmake
find_program(NM nm REQUIRED)

# The JNI short name: Java_, the class's full name with '.' as '_', '_', the
# method; an '_' in a name is escaped as "_1". (Overloaded native methods
# would need the long form with the signature; there are none.)
function(jni_mangle text out)
  string(REPLACE "_" "_1" text "${text}")
  string(REPLACE "." "_" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(declared "")
file(GLOB_RECURSE java_files ${JAVA_SOURCE_DIR}/*.java)
foreach(java_file IN LISTS java_files)
  file(READ ${java_file} source)
  # Comments first, so that a commented-out declaration does not count.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" source "${source}")
  string(REGEX REPLACE "//[^\n]*" "" source "${source}")
  if(NOT source MATCHES "(^|[^A-Za-z0-9_])native[ \t\r\n]")
    continue()
  endif()
  string(REGEX MATCH "package[ \t\r\n]+([A-Za-z0-9_.]+)[ \t\r\n]*;" package_line "${source}")
  set(package "${CMAKE_MATCH_1}")
  get_filename_component(class ${java_file} NAME_WE)
  if(package STREQUAL "")
    set(full_name "${class}")
  else()
    set(full_name "${package}.${class}")
  endif()
  jni_mangle("${full_name}" class_part)
  string(REGEX MATCHALL "[^A-Za-z0-9_]native[ \t\r\n][^;{(]*[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\(" declarations "${source}")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\($" _ "${declaration}")
    jni_mangle("${CMAKE_MATCH_1}" method_part)
    list(APPEND declared "Java_${class_part}_${method_part}")
  endforeach()
endforeach()
list(SORT declared)
set(unique ${declared})
list(REMOVE_DUPLICATES unique)
if(NOT unique STREQUAL declared)
  message(FATAL_ERROR "a native method is declared twice (overloaded?): ${declared}")
endif()
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no native methods found under ${JAVA_SOURCE_DIR}")
endif()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE defined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "(^|\n)Java_[A-Za-z0-9_]*" exported "${defined}")
list(TRANSFORM exported STRIP)
list(SORT exported)

set(missing ${declared})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
if(missing OR undeclared)
  list(JOIN missing "\n    " missing_lines)
  list(JOIN undeclared "\n    " undeclared_lines)
  message(FATAL_ERROR "the Java classes and the library's exports differ\n"
                      "  declared in Java but not exported (add them to the folder's exports.txt):\n    ${missing_lines}\n"
                      "  exported but declared in no Java class:\n    ${undeclared_lines}")
endif()
message(STATUS "all ${declared_count} native methods of the Java classes are exported")
