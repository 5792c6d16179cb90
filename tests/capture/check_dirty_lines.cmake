# The dissector against the table of dirty lines: CAPTURE_ROWS writes each
# row of TABLE as a capture in WORK_DIR, and tshark (two passes, so that the
# capture's end settles what still waits) with the dissector, set to the
# row's family, must find the row's frames and stray runs in order; and the
# same for all of a family's rows in one capture, each on a line of its own.
# A row that ends with a frame leaves nothing waiting, so one pass must find
# the same in its capture (in one pass, what a line's end gives back shows in
# a packet already shown).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CAPTURE_ROWS} ${TABLE} ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the table's captures could not be written (status ${status}):\n${errors}")
endif()

# The frames, stray runs and bytes given back that tshark's dissector finds
# in capture, in order, as "F hex" and "S hex" with adjacent runs joined.
function(split_of capture family passes result)
  execute_process(COMMAND ${TSHARK} -X lua_script:${DISSECTOR} -o tagwell.family:${family} ${passes} -T pdml -r ${capture}
    OUTPUT_VARIABLE pdml ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR errors MATCHES "Lua|lua_script" OR pdml MATCHES "Lua Error|_ws\\.malformed")
    message(FATAL_ERROR "tshark did not decode ${capture} cleanly (status ${status}):\n${errors}")
  endif()
  # Frames, stray runs and bytes given back, in the order the dissector found them.
  string(REGEX MATCHALL "<field name=\"tagwell\\.(frame|stray|lost)\"[^>]* value=\"[0-9a-f]*\"" items "${pdml}")
  set(found "")
  set(previous "")
  foreach(item IN LISTS items)
    string(REGEX REPLACE ".*name=\"tagwell\\.([a-z]+)\".* value=\"([0-9a-f]*)\"" "\\1 \\2" item "${item}")
    string(REGEX REPLACE "^(stray|lost) " "S " item "${item}")
    string(REGEX REPLACE "^frame " "F " item "${item}")
    if(item MATCHES "^S " AND previous MATCHES "^S ")
      # Adjacent stray runs are one run.
      string(SUBSTRING "${item}" 2 -1 more)
      list(POP_BACK found previous)
      set(item "${previous}${more}")
    endif()
    list(APPEND found "${item}")
    set(previous "${item}")
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(STRINGS ${WORK_DIR}/rows.txt rows)
list(LENGTH rows count)
if(count EQUAL 0)
  message(FATAL_ERROR "no row of ${TABLE} was written")
endif()
set(failures "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 number)
  list(GET fields 1 family)
  list(GET fields 2 title)
  string(REGEX REPLACE "^[^|]*\\|[^|]*\\|[^|]*\\|" "" expected "${row}")
  set(capture ${WORK_DIR}/${number}.pcapng)
  set(passes -2)
  if(number MATCHES "^all-")
    # Where a line reopens is the capture's interface; a first pass without a
    # tree has the field only when a read filter asks for it.
    set(passes -2 -R "frame.interface_id >= 0")
  endif()
  split_of(${capture} ${family} "${passes}" found)
  if(NOT "${found}" STREQUAL "${expected}")
    string(APPEND failures "\n${title}:\n  expected ${expected}\n  found    ${found}")
  elseif(expected MATCHES "(^|;)F [0-9a-f]+$" AND NOT number MATCHES "^all-")
    split_of(${capture} ${family} "" found)
    if(NOT "${found}" STREQUAL "${expected}")
      string(APPEND failures "\n${title}, in one pass:\n  expected ${expected}\n  found    ${found}")
    endif()
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the dissector splits rows of ${TABLE} otherwise:${failures}")
endif()
message("${count} rows of ${TABLE} split as the table says")
