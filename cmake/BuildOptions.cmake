# The build's options: what it makes besides the library, and how it is
# compiled. Included once, from the top-level CMakeLists.txt.

if(ANDROID)
  set(tagwell_host_default OFF)
else()
  set(tagwell_host_default ON)
endif()

# TAGWELL_TESTS, the single switch of earlier versions, still sets the
# defaults of the three that replace it.
if(DEFINED TAGWELL_TESTS)
  message(DEPRECATION "TAGWELL_TESTS is replaced by TAGWELL_BUILD_TESTS, TAGWELL_BUILD_SIM and "
                      "TAGWELL_BUILD_BENCH; TAGWELL_TESTS=${TAGWELL_TESTS} sets their defaults")
  if(TAGWELL_TESTS)
    set(tagwell_host_default ON)
  else()
    set(tagwell_host_default OFF)
  endif()
  unset(TAGWELL_TESTS CACHE)
endif()

option(TAGWELL_BUILD_TESTS "Build the tests (needs GoogleTest and TAGWELL_BUILD_SIM)" ${tagwell_host_default})
# The simulator and the benchmarks follow the tests unless set.
option(TAGWELL_BUILD_SIM
  "Build the simulated terminal and modules, tagwell-sim and the demos (needs umockdev)" ${TAGWELL_BUILD_TESTS})
option(TAGWELL_BUILD_BENCH "Build the benchmarks (needs Google Benchmark and TAGWELL_BUILD_SIM)" ${TAGWELL_BUILD_TESTS})
foreach(needs_sim TAGWELL_BUILD_TESTS TAGWELL_BUILD_BENCH)
  if(${needs_sim} AND NOT TAGWELL_BUILD_SIM)
    message(FATAL_ERROR "${needs_sim}=ON runs against the simulated modules: it needs TAGWELL_BUILD_SIM=ON")
  endif()
endforeach()

# The sanitizers of every target: address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or thread (ThreadSanitizer). ON, as earlier
# versions took it, means address.
set(TAGWELL_SANITIZE OFF CACHE STRING "Sanitizers: OFF, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE TAGWELL_SANITIZE PROPERTY STRINGS OFF address thread)
set_property(CACHE TAGWELL_SANITIZE PROPERTY TYPE STRING)
string(TOLOWER "${TAGWELL_SANITIZE}" tagwell_sanitize)
if(tagwell_sanitize MATCHES "^(on|yes|true|y|1)$")
  set(tagwell_sanitize address)
elseif(tagwell_sanitize MATCHES "^(off|no|false|n|0|)$")
  set(tagwell_sanitize OFF)
elseif(NOT tagwell_sanitize MATCHES "^(address|thread)$")
  message(FATAL_ERROR "TAGWELL_SANITIZE is OFF, address or thread, not '${TAGWELL_SANITIZE}'")
endif()
set(TAGWELL_SANITIZE ${tagwell_sanitize} CACHE STRING "Sanitizers: OFF, address (ASan+UBSan) or thread (TSan)" FORCE)

# On in the project's own test and CI builds; a user's build with another
# compiler version gets the warnings and still builds.
option(TAGWELL_WERROR "Treat compiler warnings as errors" OFF)
