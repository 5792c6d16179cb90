# Runs a SessionTest "beside" row inside tagwell-sim --trace. What the
# session check holds (check_session_trace.cmake: every tag answer the module
# sent between "[session-trace] begin" and "[session-trace] delivered N"
# reached the listener, none lost to the reads beside it), and, on a reader
# module, that no inventory round began inside a tag operation: between its
# first request (SetAccessEpcMatch with an EPC, len 17) and the answer to
# its last (the cancel, len 5) the trace shows no InventoryReal request.
#   cmake -DCOMMAND=<the command's words joined with |> -P check_beside_trace.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check_session_trace.cmake)
set(inside FALSE)
set(cancelling FALSE)
set(operations 0)
set(rounds_inside 0)
foreach(line IN LISTS lines)
  if(line MATCHES "lib -> module  SetAccessEpcMatch \\(85\\)  len 17")
    set(inside TRUE)
    math(EXPR operations "${operations} + 1")
  elseif(inside AND line MATCHES "lib -> module  SetAccessEpcMatch \\(85\\)  len 5")
    set(cancelling TRUE)
  elseif(cancelling AND line MATCHES "module -> lib  SetAccessEpcMatch \\(85\\)")
    set(inside FALSE)
    set(cancelling FALSE)
  elseif(inside AND line MATCHES "lib -> module  InventoryReal")
    math(EXPR rounds_inside "${rounds_inside} + 1")
  endif()
endforeach()
message("${operations} tag operations, ${rounds_inside} rounds begun inside them")
if(NOT rounds_inside EQUAL 0)
  message(FATAL_ERROR "an inventory round began inside a tag operation")
endif()
if(operations EQUAL 0 AND output MATCHES "sim +a reader module")
  message(FATAL_ERROR "no tag operation in the trace of a reader module")
endif()
