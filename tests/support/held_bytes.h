// What the library's reply waits held for Read, handed over as Read would, as
// hex. The tests that use it link the library's objects.
#pragma once

#include <string>

#include "link/held_frames.h"
#include "tests/support/support.h"

namespace tagwell::testing {

inline std::string held_bytes() {
    static unsigned char bytes[held::kCapacity];
    return to_hex(Bytes(bytes, bytes + held::take(bytes, sizeof bytes)));
}

} // namespace tagwell::testing
