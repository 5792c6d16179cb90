// A build without TAGWELL_FIRMWARE_IMAGE carries no firmware: a made-up
// image must never reach a module.
#include "firmware/image.h"

namespace tagwell::firmware {

Image image() { return {nullptr, 0}; }

} // namespace tagwell::firmware
