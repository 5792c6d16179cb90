# tagwell_build_flags: the project's warnings and sanitizers as an INTERFACE
# target. Every target the project defines links it (tagwell_link_build_flags,
# called once at the end of the top-level CMakeLists.txt); a caller of the
# installed library never sees it, as libtagwell.so links it privately.
add_library(tagwell_build_flags INTERFACE)
target_compile_options(tagwell_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TAGWELL_WERROR)
  target_compile_options(tagwell_build_flags INTERFACE -Werror)
endif()
if(TAGWELL_SANITIZE STREQUAL "thread")
  target_compile_options(tagwell_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tagwell_build_flags INTERFACE -fsanitize=thread)
elseif(TAGWELL_SANITIZE STREQUAL "address")
  target_compile_options(tagwell_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tagwell_build_flags INTERFACE -fsanitize=address,undefined)
  # In Thumb code a function's address has its lowest bit set, which GCC's
  # UBSan takes for a misaligned reference wherever a function is bound to
  # one; ARM code keeps the alignment check meaningful.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    target_compile_options(tagwell_build_flags INTERFACE -marm)
  endif()
endif()

# tagwell_link_build_flags(dir): links tagwell_build_flags into every target
# that compiles or links code, defined in dir or below, so that a target added
# anywhere gets the flags without asking.
function(tagwell_link_build_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE tagwell_build_flags)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tagwell_link_build_flags(${subdirectory})
  endforeach()
endfunction()
