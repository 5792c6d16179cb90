// The Magic module's firmware image as the library carries it.
#pragma once

namespace tagwell::firmware {

// The image's bytes, sent to the boot loader verbatim; size 0 (and bytes
// nullptr) in a build that carries no image.
struct Image {
    const unsigned char *bytes;
    int size;
};

Image image();

} // namespace tagwell::firmware
