# Checks a line capture with tshark and the dissector.
#
#   MODE=fixture  runs FIXTURE (under LAUNCHER) to make the capture, and
#                 compares the fields the dissector finds with EXPECTED;
#                 every display filter DOCS gives must match a packet
#   MODE=noise    runs FIXTURE --noise: bytes of no meaning decode without
#                 a Lua error or a malformed packet
#   MODE=demo     runs the demo for FAMILY inside tagwell-sim (SIM with
#                 SIM_OPTIONS) with TAGWELL_CAPTURE set, then checks that every
#                 packet decodes: no malformed packet, no stray bytes, no bad
#                 checksum, and the names in NAMES among the decoded frames
#                 (with TRACE_FRAMES, as many frames as tagwell-sim --trace
#                 shows, where no Clean discards what the module sent)
#   MODE=bad      the same with a module whose answers all have a bad
#                 checksum: the demo fails, and the capture shows BAD
#
# Always: capinfos reads the file, and tshark -V runs the dissector over
# every packet without a Lua error or a malformed packet.
set(capture ${WORK_DIR}/${NAME}.pcapng)
file(MAKE_DIRECTORY ${WORK_DIR})
file(REMOVE ${capture})

if(MODE STREQUAL "fixture" OR MODE STREQUAL "noise")
  set(fixture_options "")
  if(MODE STREQUAL "noise")
    set(fixture_options --noise)
  endif()
  execute_process(COMMAND ${LAUNCHER} ${FIXTURE} ${fixture_options} ${capture} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the fixture ended with status ${status}:\n${errors}")
  endif()
else()
  set(ENV{TAGWELL_CAPTURE} ${capture})
  if(TRACE_FRAMES)
    list(APPEND SIM_OPTIONS --trace)
  endif()
  execute_process(COMMAND ${SIM} ${SIM_OPTIONS} --tags ${TAGS} -- ${DEMO} ${FAMILY}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  unset(ENV{TAGWELL_CAPTURE})
  set(trace "${errors}")
  if(MODE STREQUAL "bad")
    if(NOT status EQUAL 1)
      message(FATAL_ERROR "the demo with bad checksums ended with status ${status}, not 1:\n${output}\n${errors}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT output MATCHES "=== [A-Za-z ]+ module: all [0-9]+ steps ok")
    message(FATAL_ERROR "the demo did not run to the end with every step ok (status ${status}):\n${output}\n${errors}")
  endif()
endif()

execute_process(COMMAND ${CAPINFOS} ${capture} OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT info MATCHES "Number of packets: +[1-9]")
  message(FATAL_ERROR "capinfos cannot read ${capture} (status ${status}):\n${info}\n${errors}")
endif()

set(tshark ${TSHARK} -X lua_script:${DISSECTOR} -r ${capture})
execute_process(COMMAND ${tshark} -V OUTPUT_VARIABLE tree ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR errors MATCHES "Lua|lua_script" OR tree MATCHES "Lua Error|Malformed Packet|_ws\\.malformed")
  message(FATAL_ERROR "tshark did not decode ${capture} cleanly (status ${status}):\n${errors}")
endif()

# The packets matching a display filter, one line each.
function(packets_matching filter result)
  execute_process(COMMAND ${tshark} -Y ${filter} OUTPUT_VARIABLE matching ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tshark -Y '${filter}' failed (status ${status}):\n${errors}")
  endif()
  set(${result} "${matching}" PARENT_SCOPE)
endfunction()

packets_matching("_ws.malformed || !tagwell" undecoded)
if(NOT undecoded STREQUAL "")
  message(FATAL_ERROR "packets the dissector did not decode:\n${undecoded}")
endif()

if(MODE STREQUAL "fixture")
  execute_process(COMMAND ${tshark} -T fields -E separator=| -E occurrence=a -E aggregator=,
      -e frame.number -e tagwell.command_name -e tagwell.checksum.status -e tagwell.reassembled_from
      -e tagwell.stray -e tagwell.lost -e tagwell.magic.error -e tagwell.pc -e tagwell.epc -e tagwell.rssi
      -e tagwell.rssi.raw -e tagwell.boot
    OUTPUT_VARIABLE fields RESULT_VARIABLE status)
  file(READ ${EXPECTED} expected)
  if(NOT fields STREQUAL expected)
    message(FATAL_ERROR "the dissector's fields differ from ${EXPECTED}:\n${fields}")
  endif()
  # The display filters the documents give, each in backquotes on the lines
  # from "Display filters:" to the paragraph's end.
  file(READ ${DOCS} docs)
  string(REGEX MATCH "Display filters:[^\n]*(\n[^\n]+)*" filters "${docs}")
  string(REGEX MATCHALL "`[^`]+`" filters "${filters}")
  list(LENGTH filters filter_count)
  if(filter_count EQUAL 0)
    message(FATAL_ERROR "${DOCS} gives no display filter")
  endif()
  foreach(filter IN LISTS filters)
    string(REPLACE "`" "" filter "${filter}")
    packets_matching("${filter}" matching)
    if(matching STREQUAL "")
      message(FATAL_ERROR "the documented filter ${filter} matches no packet of the fixture")
    endif()
  endforeach()
elseif(MODE STREQUAL "demo")
  packets_matching("tagwell.stray || tagwell.checksum.status == \"BAD\"" faulty)
  if(NOT faulty STREQUAL "")
    message(FATAL_ERROR "stray bytes or bad checksums in the demo's capture:\n${faulty}")
  endif()
  if(TRACE_FRAMES)
    string(REGEX MATCHALL "checksum (good|BAD)" traced "${trace}")
    list(LENGTH traced traced_count)
    execute_process(COMMAND ${tshark} -T fields -E occurrence=a -E aggregator=, -e tagwell.command_name
      OUTPUT_VARIABLE names RESULT_VARIABLE status)
    string(REGEX MATCHALL "[A-Za-z0-9]+" decoded "${names}")
    list(LENGTH decoded decoded_count)
    if(traced_count EQUAL 0 OR NOT decoded_count EQUAL traced_count)
      message(FATAL_ERROR "the dissector decoded ${decoded_count} frames, the trace shows ${traced_count}")
    endif()
  endif()
  foreach(name IN LISTS NAMES)
    packets_matching("tagwell.command_name == \"${name}\" || tagwell.boot == \"${name}\"" named)
    if(named STREQUAL "")
      message(FATAL_ERROR "no frame of the capture decodes as ${name}")
    endif()
  endforeach()
elseif(MODE STREQUAL "bad")
  packets_matching("tagwell.checksum.status == \"BAD\"" bad)
  if(bad STREQUAL "")
    message(FATAL_ERROR "no frame of the capture shows a BAD checksum")
  endif()
endif()
message("${capture}: ${info}")
