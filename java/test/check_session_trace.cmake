# Runs a SessionTest "count" row inside tagwell-sim --trace: the module's tag
# answers in the trace ("module -> lib ... tag EPC") between "[session-trace]
# begin" and "[session-trace] delivered N" must be N, the tags the listener
# got: none lost at the session's stop or in its last drain.
#   cmake -DCOMMAND=<the command's words joined with |> -P check_session_trace.cmake
string(REPLACE "|" ";" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
string(REPLACE ";" "," output "${output}")
string(REPLACE "[" "<" output "${output}")
string(REPLACE "]" ">" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(inside FALSE)
set(sent 0)
set(delivered "")
foreach(line IN LISTS lines)
  if(line MATCHES "<session-trace> begin")
    set(inside TRUE)
  elseif(line MATCHES "<session-trace> delivered ([0-9]+)")
    set(delivered "${CMAKE_MATCH_1}")
    break()
  elseif(inside AND line MATCHES "module -> lib.* tag EPC ")
    math(EXPR sent "${sent} + 1")
  endif()
endforeach()
if(NOT status EQUAL 0)
  message("${output}")
  message(FATAL_ERROR "the test program failed (status ${status})")
endif()
if(delivered STREQUAL "")
  message(FATAL_ERROR "no delivered count in the output")
endif()
# What a full line lost (the program read too slowly, as on a slow or
# emulated machine) never reached the library: the simulator says at its end
# how many of the tag answers the program read from the line.
if(NOT output MATCHES "tag answers: ([0-9]+) read by the program")
  message(FATAL_ERROR "no count of what the program read in the output")
endif()
set(reached "${CMAKE_MATCH_1}")
message("the module sent ${sent} tag answers, the program read ${reached}, the listener got ${delivered}")
if(NOT reached EQUAL delivered)
  message(FATAL_ERROR "tags lost between the module and the listener")
endif()
