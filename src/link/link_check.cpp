// The stand-alone link check: native callers reach it as the library's
// exported main, through dlsym. It opens the Magic module's tty, stops a
// continuous inventory, drains five reads of the answer into buf and closes
// both devices. Nothing is switched on and no result is examined.
#include <cstdio>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

namespace {
constexpr int kReads = 5;
constexpr int kReadSize = 8;
} // namespace

extern "C" TAGWELL_API int main() {
    std::printf("start");
    openportserial("/dev/ttyMSM2", TAGWELL_RATE_115200);
    MagicStopMultiInventory();
    for (int i = 0; i < kReads; ++i) readportserial(buf, kReadSize);
    closeport();
    return 0;
}
