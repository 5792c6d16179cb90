# Runs the demo for FAMILY inside tagwell-sim (SIM with SIM_OPTIONS) on the
# tag file TAGS, and checks that it ran to the end with every step ok and
# showed every tag of the file.
execute_process(COMMAND ${SIM} ${SIM_OPTIONS} --tags ${TAGS} -- ${DEMO} ${FAMILY}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo ended with status ${status}:\n${errors}")
endif()
if(NOT output MATCHES "=== [A-Za-z ]+ module: all [0-9]+ steps ok[^=]*===")
  message(FATAL_ERROR "the demo did not end with every step ok:\n${errors}")
endif()
file(STRINGS ${TAGS} lines REGEX "^[0-9A-Fa-f]")
foreach(line IN LISTS lines)
  # The EPC: the words before the first field.
  string(REGEX REPLACE "[ \t]+[a-z]+=.*$" "" epc "${line}")
  string(REGEX REPLACE "[ \t]" "" epc "${epc}")
  string(TOUPPER "${epc}" epc)
  string(FIND "${output}" "${epc}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the demo's output does not show the tag ${epc} of ${TAGS}")
  endif()
endforeach()
