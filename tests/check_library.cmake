# Checks the built libtagwell.so: it exports exactly the listed symbols, its
# segments are aligned for 16 KB pages, and it calls no heap allocator and
# throws nothing. Run as: cmake -DLIBRARY=... -DEXPORTS=... -P check_library.cmake
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE defined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*" names "${defined}")
list(TRANSFORM names STRIP)
list(SORT names)
file(STRINGS ${EXPORTS} expected)
list(SORT expected)
if(NOT names STREQUAL expected)
  set(extra ${names})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${names})
  message(FATAL_ERROR "exported symbols differ\n  not listed but exported: ${extra}\n  listed but not exported: ${missing}")
endif()
list(LENGTH names count)
message(STATUS "exports exactly the ${count} listed symbols")

execute_process(COMMAND ${READELF} -lW ${LIBRARY} OUTPUT_VARIABLE segments COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n *LOAD[^\n]*" loads "${segments}")
foreach(load IN LISTS loads)
  if(NOT load MATCHES "0x4000$")
    message(FATAL_ERROR "a LOAD segment is not aligned to 16 KB:${load}")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
foreach(forbidden malloc calloc realloc free _Znwm _Znam __cxa_throw __cxa_allocate_exception)
  if(undefined MATCHES "(^|\n)${forbidden}[@ ]")
    message(FATAL_ERROR "the library calls ${forbidden}")
  endif()
endforeach()
