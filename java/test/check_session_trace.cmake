# Runs a SessionTest "count" row inside tagwell-sim --trace: the module's tag
# answers in the trace ("module -> lib ... tag EPC") from "[session-trace]
# begin" on must be N, the tags the listener got ("[session-trace] delivered
# N"): none lost at the session's stop or in its last drain. The simulator's
# trace may come after the program's own line on a busy machine, so the
# whole trace after "begin" counts; the program sends nothing after it.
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
message("the module sent ${sent} tag answers, the listener got ${delivered}")
if(NOT sent EQUAL delivered)
  message(FATAL_ERROR "tags lost between the module and the listener")
endif()
