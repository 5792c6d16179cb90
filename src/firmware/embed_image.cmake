# Turns a file of raw bytes into the source of the library's firmware image.
# Run as: cmake -DINPUT=image.bin -DOUTPUT=image.cpp -P embed_image.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "the firmware image ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no counted repeats).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} (${size} bytes); do not edit.
#include \"firmware/image.h\"

namespace tagwell::firmware {

namespace {
const unsigned char kImage[${size}] = {
    ${bytes}
};
} // namespace

Image image() { return {kImage, static_cast<int>(sizeof kImage)}; }

} // namespace tagwell::firmware
")
