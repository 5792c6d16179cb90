// The firmware image of the fuzz build: 64 made-up bytes, enough for the
// transfer stage to run and be checked byte for byte. It never leaves the
// fuzz binary.
#include "firmware/image.h"

#include "tests/fuzz/fuzz_image.h"

namespace tagwell::firmware {

Image image() { return {fuzzimage::kBytes, fuzzimage::kSize}; }

} // namespace tagwell::firmware
