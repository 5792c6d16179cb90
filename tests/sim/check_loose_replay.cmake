# Captures the demo's whole run for FAMILY under tagwell-sim (SIM with
# RECORD_OPTIONS, on the tag file TAGS) into WORK: the round through the two
# classes and the typed round, whose session runs for a span, so its requests
# follow time. Replayed loosely, the demo passes; with one answer changed
# (EDIT), that step fails and the replay goes on to the demo's end; with one
# request changed, the program's request meets silence and a line on stderr,
# and the demo goes on too.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The request changed is one the capture holds once, so that no other
# recorded occurrence answers it.
if(FAMILY STREQUAL "reader")
  set(code 72) # GetFirmwareVersion
  set(request_code 72) # the typed round sends it to another address
else()
  set(code B7) # GetTransmissionPower
  set(request_code 0C) # Select, which only the first round sends
endif()

function(run_demo name)
  execute_process(COMMAND ${SIM} ${ARGN} -- ${DEMO} ${FAMILY}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  set(${name}_output "${output}" PARENT_SCOPE)
  set(${name}_errors "${errors}" PARENT_SCOPE)
  set(${name}_status "${status}" PARENT_SCOPE)
endfunction()

# Both rounds ran to their end: the typed round's summary is the demo's last word.
function(expect_both_rounds name)
  if(NOT ${name}_output MATCHES "=== [A-Za-z]+ module: [^\n]*steps[^\n]*===\n"
     OR NOT ${name}_output MATCHES "=== [A-Za-z]+ module, typed: [^\n]*steps[^\n]*===")
    message(FATAL_ERROR "${name}: the demo did not run both rounds to their end (status ${${name}_status}):\n"
                        "${${name}_output}\n${${name}_errors}")
  endif()
endfunction()

run_demo(record ${RECORD_OPTIONS} --tags ${TAGS} --record ${WORK}/run.pcapng)
expect_both_rounds(record)
if(NOT record_status EQUAL 0)
  message(FATAL_ERROR "record: the demo ended with status ${record_status}:\n${record_output}\n${record_errors}")
endif()

# --fast: a recording made on a loaded machine and replayed on one can
# stretch an answer's gap past the library's wait.
run_demo(loose --replay ${WORK}/run.pcapng --loose --fast)
expect_both_rounds(loose)
if(NOT loose_status EQUAL 0 OR loose_output MATCHES "FAILED")
  message(FATAL_ERROR "loose: the demo ended with status ${loose_status}:\n${loose_output}\n${loose_errors}")
endif()

execute_process(COMMAND ${EDIT} ${WORK}/run.pcapng ${WORK}/answer-changed.pcapng answer ${code} RESULT_VARIABLE edited)
if(NOT edited EQUAL 0)
  message(FATAL_ERROR "cannot change the answer ${code} of ${WORK}/run.pcapng")
endif()
run_demo(answer --replay ${WORK}/answer-changed.pcapng --loose --fast)
expect_both_rounds(answer)
if(NOT answer_status EQUAL 1 OR NOT answer_output MATCHES "module: 1 of [0-9]+ steps FAILED"
   OR NOT answer_output MATCHES "module, typed: all [0-9]+ steps ok")
  message(FATAL_ERROR "answer changed: not the one step of the first round failed (status ${answer_status}):\n"
                      "${answer_output}\n${answer_errors}")
endif()

execute_process(COMMAND ${EDIT} ${WORK}/run.pcapng ${WORK}/request-changed.pcapng request ${request_code} RESULT_VARIABLE edited)
if(NOT edited EQUAL 0)
  message(FATAL_ERROR "cannot change the request ${request_code} of ${WORK}/run.pcapng")
endif()
run_demo(request --replay ${WORK}/request-changed.pcapng --loose --fast)
expect_both_rounds(request)
if(NOT request_status EQUAL 1 OR NOT request_output MATCHES "module: 1 of [0-9]+ steps FAILED"
   OR NOT request_errors MATCHES "tagwell-sim: a request the capture never holds, left unanswered: [A-Za-z]+ \\(${request_code}\\)")
  message(FATAL_ERROR "request changed: the program's request was not left unanswered, or the demo stopped "
                      "(status ${request_status}):\n${request_output}\n${request_errors}")
endif()
message("${request_errors}")
