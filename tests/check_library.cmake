# Checks a built libtagwell.so: it exports exactly the listed symbols, its
# segments are aligned for 16 KB pages, and it calls no heap allocator and
# throws nothing. Every failed check is reported before the script fails.
# Run as: cmake -DLIBRARY=... -DEXPORTS=... [-DNM=...] [-DREADELF=...] -P check_library.cmake
# NM and READELF default to the host's, which read the ELF of any target.
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
if(NOT READELF)
  find_program(READELF readelf REQUIRED)
endif()
set(failures "")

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
  string(APPEND failures "exported symbols differ\n  not listed but exported: ${extra}\n  listed but not exported: ${missing}\n")
else()
  list(LENGTH names count)
  message(STATUS "exports exactly the ${count} listed symbols")
endif()

execute_process(COMMAND ${READELF} -lW ${LIBRARY} OUTPUT_VARIABLE segments COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n *LOAD[^\n]*" loads "${segments}")
foreach(load IN LISTS loads)
  if(NOT load MATCHES "0x4000$")
    string(APPEND failures "a LOAD segment is not aligned to 16 KB:${load}\n")
  endif()
endforeach()

# operator new and new[] in every form: size_t is unsigned long (m) on
# 64-bit targets and unsigned int (j) on 32-bit ones, and the aligned and
# nothrow forms only add parameters after it.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*" called "${undefined}")
list(TRANSFORM called STRIP)
foreach(symbol IN LISTS called)
  if(symbol MATCHES "^_Zn[wa][mj]")
    string(APPEND failures "the library calls operator new (${symbol})\n")
  elseif(symbol MATCHES "^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|strdup|__cxa_throw|__cxa_allocate_exception)$")
    string(APPEND failures "the library calls ${symbol}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
