# Configures the library alone with a made-up firmware image and checks how
# the configure step ends.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DIMAGE_NAME=... -DIMAGE_BYTES=N
#               [-DIMAGE_SIZE=N] -DEXPECT=<regular expression>|success -P check_image_refusal.cmake
# IMAGE_NAME may hold a ';' (passed as ',' and turned into ';' here).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(REPLACE "," "\;" image_name "${IMAGE_NAME}")
set(image "${WORK_DIR}/${image_name}")
string(REPEAT "x" ${IMAGE_BYTES} bytes)
file(WRITE "${image}" "${bytes}")

set(options -DTAGWELL_BUILD_TESTS=OFF -DTAGWELL_BUILD_SIM=OFF -DTAGWELL_BUILD_BENCH=OFF)
if(DEFINED IMAGE_SIZE)
  list(APPEND options -DTAGWELL_FIRMWARE_IMAGE_SIZE=${IMAGE_SIZE})
endif()
# A quoted argument keeps a ';' in it.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" ${options}
                        "-DTAGWELL_FIRMWARE_IMAGE=${image}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK_DIR}")
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")

if(EXPECT STREQUAL "success")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "an image of the expected size was refused:\n${output}")
  endif()
  message(STATUS "an image of the expected size configures")
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "the configure step took the image:\n${output}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the configure step failed without saying '${EXPECT}':\n${output}")
endif()
message(STATUS "refused: ${CMAKE_MATCH_0}")
