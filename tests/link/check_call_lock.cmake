# Checks that every Java entry point of the library takes the call lock
# before anything else: the first statement of each Java_ definition under
# SOURCE_DIR declares a tagwell::CallLock. Every Java_ symbol in EXPORTS (the
# list the library exports) must be among the definitions found, so that an
# entry point the check cannot read (behind a macro, say) fails it too.
# Run as:
#   cmake -DSOURCE_DIR=... -DEXPORTS=... -P check_call_lock.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.cpp)
set(defined "")
set(unlocked "")
foreach(source_file IN LISTS sources)
  file(READ ${source_file} source)
  # Comments and strings first, so that neither a commented-out lock nor a
  # text counts; then ';' and list brackets become marks of their own, as
  # CMake's lists would split or group on them.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" source "${source}")
  string(REGEX REPLACE "//[^\n]*" "" source "${source}")
  string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" source "${source}")
  string(REPLACE ";" "`" source "${source}")
  string(REPLACE "[" "<" source "${source}")
  string(REPLACE "]" ">" source "${source}")
  # A definition: the name, a parameter list, and a body, of which the
  # first statement runs to the first '`'.
  string(REGEX MATCHALL "Java_[A-Za-z0-9_]+[ \t\r\n]*\\([^`{}]*\\)[ \t\r\n]*{[^`]*`" definitions "${source}")
  foreach(definition IN LISTS definitions)
    string(REGEX MATCH "^Java_[A-Za-z0-9_]+" name "${definition}")
    list(APPEND defined ${name})
    string(REGEX MATCH "{[ \t\r\n]*([^`]*)`$" _ "${definition}")
    # A plain lock, or one that keeps the outcome record (for the call that reads it).
    if(NOT CMAKE_MATCH_1 MATCHES "^(tagwell::)?CallLock[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*(\\{\\}|\\((tagwell::)?CallLock::KeepOutcome\\{\\}\\))?$")
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source_file})
      list(APPEND unlocked "${name} (${where})")
    endif()
  endforeach()
endforeach()

file(STRINGS ${EXPORTS} exported REGEX "^Java_")
set(unread "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST defined)
    list(APPEND unread ${name})
  endif()
endforeach()

list(LENGTH defined defined_count)
if(defined_count EQUAL 0)
  message(FATAL_ERROR "no Java_ definitions found under ${SOURCE_DIR}")
endif()
set(failed FALSE)
if(unlocked)
  list(JOIN unlocked "\n  " unlocked_lines)
  message("does not take the call lock first:\n  ${unlocked_lines}")
  set(failed TRUE)
endif()
if(unread)
  list(JOIN unread "\n  " unread_lines)
  message("exported, but no definition the check can read:\n  ${unread_lines}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "the Java entry points do not all take the call lock first")
endif()
message("every one of ${defined_count} Java entry points takes the call lock first")
