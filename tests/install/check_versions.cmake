# Every place that tells the version tells the project's: the library's
# tagwell_version() (through a caller built with pkg-config alone), tagwell.pc,
# the CMake package's version file, the jar's manifest and CHANGELOG.md's
# newest release; the jar's manifest and the package name the licence too.
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DLICENSE=... -DCHANGELOG=...
#               [-DC_COMPILER=... -DC_FLAGS=... -DLINK_FLAGS=...] -P check_versions.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(failures "")
function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    set(failures "${failures}\n  ${what}: '${actual}', not '${expected}'" PARENT_SCOPE)
  else()
    message(STATUS "${what}: ${actual}")
  endif()
endfunction()

file(GLOB_RECURSE pc_files ${prefix}/*/tagwell.pc)
if(NOT pc_files)
  message(FATAL_ERROR "not installed: tagwell.pc")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${PKG_CONFIG} --modversion tagwell OUTPUT_VARIABLE modversion
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
expect("pkg-config --modversion tagwell" "${modversion}" "${VERSION}")

# A C caller built from pkg-config's flags alone, as a Makefile would build it.
if(C_COMPILER)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tagwell OUTPUT_VARIABLE pc_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
  separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
  file(WRITE ${WORK_DIR}/version.c
       "#include <stdio.h>\n#include <tagwell/tagwell.h>\nint main(void) { puts(tagwell_version()); return 0; }\n")
  string(REGEX MATCH "-L([^;]+)" _ "${pc_flags}")
  execute_process(COMMAND ${C_COMPILER} -std=c99 ${c_flags} ${WORK_DIR}/version.c -o ${WORK_DIR}/version ${pc_flags}
                          -Wl,-rpath,${CMAKE_MATCH_1} ${link_flags}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WORK_DIR}/version OUTPUT_VARIABLE library_version OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  expect("tagwell_version()" "${library_version}" "${VERSION}")
endif()

file(GLOB_RECURSE version_files ${prefix}/*/tagwellConfigVersion.cmake)
list(GET version_files 0 version_file)
include(${version_file})
expect("the CMake package's version" "${PACKAGE_VERSION}" "${VERSION}")
file(GLOB_RECURSE config_files ${prefix}/*/tagwellConfig.cmake)
file(STRINGS ${config_files} package_license REGEX "^set\\(tagwell_LICENSE ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" package_license "${package_license}")
expect("the CMake package's tagwell_LICENSE" "${package_license}" "${LICENSE}")

file(GLOB_RECURSE jars ${prefix}/*/tagwell.jar)
if(jars)
  file(MAKE_DIRECTORY ${WORK_DIR}/jar)
  list(GET jars 0 jar)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${jar} META-INF/MANIFEST.MF WORKING_DIRECTORY ${WORK_DIR}/jar
                  COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${WORK_DIR}/jar/META-INF/MANIFEST.MF manifest)
  set(manifest_version "")
  set(manifest_license "")
  foreach(line IN LISTS manifest)
    string(STRIP "${line}" line)
    if(line MATCHES "^Implementation-Version: (.*)$")
      set(manifest_version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^SPDX-License-Identifier: (.*)$")
      set(manifest_license "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  expect("the jar's Implementation-Version" "${manifest_version}" "${VERSION}")
  expect("the jar's SPDX-License-Identifier" "${manifest_license}" "${LICENSE}")
endif()

# The newest release is the first "## [X.Y.Z]" heading after Unreleased.
file(STRINGS ${CHANGELOG} releases REGEX "^## \\[[0-9]")
list(GET releases 0 newest)
string(REGEX REPLACE "^## \\[([^]]*)\\].*" "\\1" newest "${newest}")
expect("CHANGELOG.md's newest release" "${newest}" "${VERSION}")

if(failures)
  message(FATAL_ERROR "the versions differ:${failures}")
endif()
message(STATUS "every place tells ${VERSION}")
