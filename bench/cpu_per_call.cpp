// Calls one of the library's largest frame builders or senders count times,
// for callgrind to count the instructions of each call:
//
//   valgrind --tool=callgrind --toggle-collect=MakeMessageData tagwell_bench_cpu MakeMessageData 1000
//
// The senders write to /dev/null through g_port: the line costs nothing here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>

namespace {

unsigned char g_payload[45];
unsigned char g_password[4] = {0, 0, 0, 0};
unsigned char g_epc[12];
unsigned char g_data[38];

// The largest frame of each family: 50 bytes.
int build_reader() { return MakeMessageData(0x01, 0x82, g_payload, 45); }
int send_reader() { return WriteTag12(0x01, g_password, 0x03, 0x00, 19, g_data, 38); }
int build_magic() { return MagicMakeMessageData(0x49, g_payload, 45); }
int send_magic() { return MagicWriteLableMemory(12 + 20 + 11, g_password, 12, g_epc, 0x03, 0, 20, g_data); }

struct Call {
    const char *name;
    int (*run)();
    int frame_length;
};
const Call kCalls[] = {
    {"MakeMessageData", build_reader, 50},
    {"WriteTag12", send_reader, 50},
    {"MagicMakeMessageData", build_magic, 50},
    {"MagicWriteLableMemory", send_magic, 50},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FUNCTION COUNT\n", argv[0]);
        return 2;
    }
    g_port = open("/dev/null", O_WRONLY);
    const long count = std::atol(argv[2]);
    for (const Call &call : kCalls) {
        if (std::strcmp(call.name, argv[1]) != 0) continue;
        for (long i = 0; i < count; ++i) {
            if (call.run() != call.frame_length) {
                std::fprintf(stderr, "%s did not build its %d bytes\n", call.name, call.frame_length);
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "no function %s\n", argv[1]);
    return 2;
}
