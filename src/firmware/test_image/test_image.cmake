# The firmware load runs against a simulated boot loader, through a second
# variant of the library that carries a generated test image. The image and
# the variant live under firmware/test-image/ of the build tree only and are
# never installed; libtagwell.so itself carries no image.
set(test_image_dir ${PROJECT_BINARY_DIR}/firmware/test-image)
set(test_image ${test_image_dir}/tagwell-test-firmware-image.bin)
file(MAKE_DIRECTORY ${test_image_dir})

add_executable(tagwell_make_test_image ${CMAKE_CURRENT_LIST_DIR}/make_test_image.cpp)
# By its path, also when cross-compiling: the kernel hands an ARM program to
# qemu, as it does for the tests (and under qemu LeakSanitizer cannot run).
add_custom_command(OUTPUT ${test_image}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:tagwell_make_test_image> ${test_image}
  DEPENDS tagwell_make_test_image
  COMMENT "Generating the test firmware image"
  VERBATIM)
tagwell_firmware_image(tagwell_test_firmware_image ${test_image})
tagwell_shared_library(tagwell_with_test_image tagwell_test_firmware_image)
set_target_properties(tagwell_with_test_image PROPERTIES
  OUTPUT_NAME tagwell
  LIBRARY_OUTPUT_DIRECTORY ${test_image_dir})

