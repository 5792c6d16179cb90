# Installs a build tree into a fresh prefix, then configures, builds and runs
# the caller in this folder against that prefix alone.
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=<this folder> [-DSONAME=libtagwell.so.X.Y]
#               [-DTOOLCHAIN_FILE=... -DCROSS_COMPILER=...] [-DC_COMPILER=...] [-DC_FLAGS=... -DLINK_FLAGS=...]
#               -P check_install.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

foreach(installed include/tagwell/tagwell.h include/tagwell/reader.h include/tagwell/magic.h include/tagwell/link.h
                  share/tagwell/wireshark/tagwell.lua)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The library under its versioned names, the name a linked caller records
# (SONAME) among them.
if(SONAME)
  file(GLOB_RECURSE sonames LIST_DIRECTORIES false ${prefix}/${SONAME})
  if(NOT sonames)
    message(FATAL_ERROR "not installed: ${SONAME}")
  endif()
endif()

set(options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN_FILE)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DTAGWELL_CROSS_COMPILER=${CROSS_COMPILER})
elseif(C_COMPILER)
  list(APPEND options -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
if(C_FLAGS)
  list(APPEND options "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/caller ${options}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/caller OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${WORK_DIR}/caller/caller COMMAND_ERROR_IS_FATAL ANY)
