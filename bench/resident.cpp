// The resident size of this process before and after it loads libtagwell.so
// and opens the port. Prints one "ROW" line for the table.
//
//   umockdev-wrapper tagwell_bench_resident
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

#include "sim/line/terminal.h"

namespace {

// Returns -1 when the status file cannot be opened or holds no VmRSS line; main turns that into a
// FAILED row.
long resident_kib() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The prefix is six characters long; atol skips the blanks after it and stops at the unit,
        // so "VmRSS:   5120 kB" gives 5120.
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
    }
    std::fclose(status);
    return kib;
}

} // namespace

int main() {
    tagwell::sim::Terminal terminal; // both figures with the testbed in place
    const long before = resident_kib();
    // Loaded at run time, after the first reading, so that the library's pages count only in the
    // second; RTLD_NOW resolves its functions here, not at their first call.
    void *library = dlopen(TAGWELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("ROW\t7b\tresident size, library loaded and port open\t\t\t\t\tFAILED: %s\n", dlerror());
        return 1;
    }
    using Open = int (*)(const char *, int);
    auto open_serial = reinterpret_cast<Open>(dlsym(library, "openportserial"));
    auto close_port = reinterpret_cast<int (*)()>(dlsym(library, "closeport"));
    if (open_serial == nullptr || close_port == nullptr || open_serial(nullptr, 0x1002) != 0) {
        std::printf("ROW\t7b\tresident size, library loaded and port open\t\t\t\t\tFAILED: the port did not open\n");
        return 1;
    }
    // Read before close_port, while the port is still open.
    const long after = resident_kib();
    close_port();
    if (before <= 0 || after <= 0) {
        std::printf("ROW\t7b\tresident size, library loaded and port open\t\t\t\t\tFAILED: no VmRSS\n");
        return 1;
    }
    // With 4000 KiB before and 4400 after, prints 4400 (+400), 4000 without and 1.100.
    std::printf("ROW\t7b\tresident size, library loaded and port open\t%ld KiB (+%ld KiB)\t%ld KiB without\t%.3f\t"
                "report\tok\n",
                after, after - before, before, static_cast<double>(after) / static_cast<double>(before));
    return 0;
}
