# Captures the demo's raw round for FAMILY (the round through the two
# classes, whose requests do not depend on timing) under tagwell-sim (SIM with
# RECORD_OPTIONS, on the tag file TAGS) into WORK twice at once: from the
# module's side (--record) and from the library's (TAGWELL_CAPTURE); the two
# must agree (COMPARE). Then replays them against the same demo: as they
# were, the demo passes; the library's with one answer's checksum changed
# (EDIT), the demo's check fails; with one request changed, tagwell-sim names
# the divergence and exits with its own status, 90.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(FAMILY STREQUAL "reader")
  set(code 72) # GetFirmwareVersion
else()
  set(code B7) # GetTransmissionPower
endif()

function(run_demo name)
  execute_process(COMMAND ${SIM} ${ARGN} -- ${DEMO} ${FAMILY} raw
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  set(${name}_output "${output}" PARENT_SCOPE)
  set(${name}_errors "${errors}" PARENT_SCOPE)
  set(${name}_status "${status}" PARENT_SCOPE)
endfunction()

function(expect_all_ok name)
  if(NOT ${name}_status EQUAL 0 OR NOT ${name}_output MATCHES "=== [A-Za-z ]+ module: all [0-9]+ steps ok")
    message(FATAL_ERROR "${name}: the demo ended with status ${${name}_status}, not with every step ok:\n"
                        "${${name}_output}\n${${name}_errors}")
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -E env TAGWELL_CAPTURE=${WORK}/library.pcapng
                        ${SIM} ${RECORD_OPTIONS} --tags ${TAGS} --record ${WORK}/round.pcapng
                        -- ${DEMO} ${FAMILY} raw
  OUTPUT_VARIABLE record_output ERROR_VARIABLE record_errors RESULT_VARIABLE record_status)
expect_all_ok(record)
execute_process(COMMAND ${COMPARE} ${WORK}/round.pcapng ${WORK}/library.pcapng
  OUTPUT_VARIABLE agreement RESULT_VARIABLE agreed)
if(NOT agreed EQUAL 0)
  message(FATAL_ERROR "the module's and the library's captures of one session differ:\n${agreement}")
endif()
message("${agreement}")

# Wireshark's own reader takes the capture, both directions marked.
find_program(TSHARK tshark REQUIRED)
execute_process(COMMAND ${TSHARK} -r ${WORK}/round.pcapng -T fields -e frame.packet_flags_direction
  OUTPUT_VARIABLE packets ERROR_VARIABLE tshark_errors RESULT_VARIABLE tshark_status)
if(NOT tshark_status EQUAL 0 OR NOT packets MATCHES "0x00000002\n" OR NOT packets MATCHES "0x00000001\n")
  message(FATAL_ERROR "tshark cannot read the capture, or finds no packet in either direction:\n${tshark_errors}")
endif()

# The demo's own output may differ by what timing decides (how many
# notifications of a stream it read before it stopped the stream).
# Both replay with --fast: at the recorded gaps, a recording made on a loaded
# machine and replayed on a loaded machine can stretch an answer's gap past
# the library's wait, which is a fault of neither capture.
foreach(side round library)
  run_demo(replay --replay ${WORK}/${side}.pcapng --fast)
  expect_all_ok(replay)
endforeach()

execute_process(COMMAND ${EDIT} ${WORK}/library.pcapng ${WORK}/answer-changed.pcapng answer ${code}
  RESULT_VARIABLE edited)
if(NOT edited EQUAL 0)
  message(FATAL_ERROR "cannot change the answer ${code} of ${WORK}/library.pcapng")
endif()
run_demo(answer --replay ${WORK}/answer-changed.pcapng --fast)
if(NOT answer_status EQUAL 1 OR NOT answer_output MATCHES "\n    FAILED: [^\n]+"
   OR NOT answer_output MATCHES "module: 1 of [0-9]+ steps FAILED")
  message(FATAL_ERROR "answer changed: the demo ended with status ${answer_status}, not with one step failed:\n"
                      "${answer_output}\n${answer_errors}")
endif()

execute_process(COMMAND ${EDIT} ${WORK}/library.pcapng ${WORK}/request-changed.pcapng request ${code}
  RESULT_VARIABLE edited)
if(NOT edited EQUAL 0)
  message(FATAL_ERROR "cannot change the request ${code} of ${WORK}/library.pcapng")
endif()
run_demo(request --replay ${WORK}/request-changed.pcapng)
if(NOT request_status EQUAL 90 OR NOT request_errors MATCHES "the program left the capture at its request"
   OR NOT request_errors MATCHES "\n  expected  [A-Za-z]+ \\(${code}\\) [^\n]+checksum BAD"
   OR NOT request_errors MATCHES "\n  came      [A-Za-z]+ \\(${code}\\) [^\n]+checksum good")
  message(FATAL_ERROR "request changed: tagwell-sim ended with status ${request_status}, not 90 with the divergence:\n"
                      "${request_errors}")
endif()
message("${request_errors}")
