// A program for tagwell-sim to run: it does one thing on the simulated
// terminal and says what it saw, so that a test can tell what the
// simulator gave it.
//   sim_probe reader    opens "/dev/ttyMSM0", asks for the firmware version
//   sim_probe magic     opens the Magic way, asks for the transmit power
//   sim_probe init      loads the firmware (through the library it finds)
//   sim_probe writer    keeps the reader module writing: InventoryReal and a
//                       short read for 700 ms, then closes, opens, closes
//   sim_probe stubborn  ignores SIGTERM, asks a Magic module for the transmit
//                       power and sleeps a minute
//   sim_probe stream MS runs a Magic continuous inventory, reads it for MS
//                       milliseconds and says how many bytes came, and over
//                       what span from the first to the last
//   sim_probe idle MS   runs a Magic continuous inventory and reads nothing
//                       for MS milliseconds, then stops it
//   sim_probe exit N    exits with status N
//   sim_probe signal    ends by SIGTERM
#include <tagwell/tagwell.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

void show(const char *what, const unsigned char *bytes, int count) {
    std::printf("%s: %d bytes:", what, count);
    for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "signal") == 0) {
        std::raise(SIGTERM);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "reader") == 0) {
        const int opened = openport("/dev/ttyMSM0");
        std::printf("openport: %d\n", opened);
        if (opened != 0) return 1;
        GetFirmwareVersion(1);
        const int got = readbuf(buf, 7);
        show("firmware version reply", buf, got);
        std::printf("checksum %s\n", got == 7 && IsCheckSum(buf, 6) ? "good" : "bad");
        closeport();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "writer") == 0) {
        if (openport("/dev/ttyMSM0") != 0) return 1;
        // Each round reads less than the module answers, so that its answers
        // pile up in the line until the module can write no more.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        int rounds = 0;
        for (; std::chrono::steady_clock::now() < end; ++rounds) {
            InventoryReal12(1, 1);
            readport(buf, 8);
        }
        closeport();
        const int reopened = openport("/dev/ttyMSM0");
        closeport();
        std::printf("writer: %d rounds, reopened %d\n", rounds, reopened);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "stubborn") == 0) {
        std::signal(SIGTERM, SIG_IGN);
        if (openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) != 0) return 1;
        MagicGetTransmissionPower();
        sleep(60);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "stream") == 0) {
        if (openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) != 0) return 1;
        using Clock = std::chrono::steady_clock;
        MagicMultiInventory(0xFFFF);
        const auto end = Clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        long bytes = 0;
        Clock::time_point first{};
        Clock::time_point last{};
        unsigned char chunk[64];
        while (Clock::now() < end) {
            const int got = readportserial(chunk, static_cast<int>(sizeof chunk));
            if (got <= 0) continue;
            last = Clock::now();
            // The first read's bytes start the span: they are not counted in it.
            if (bytes == 0 && first == Clock::time_point{}) {
                first = last;
                continue;
            }
            bytes += got;
        }
        MagicStopMultiInventory();
        closeport();
        std::printf("stream: %ld bytes in %lld us\n", bytes,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(last - first).count()));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "idle") == 0) {
        if (openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) != 0) return 1;
        MagicMultiInventory(0xFFFF);
        usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        MagicStopMultiInventory();
        closeport();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "init") == 0) {
        std::printf("rf_fw_download: %d\n", rf_fw_download("/dev/ttyMSM0"));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "magic") == 0) {
        const int opened = openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200);
        std::printf("openportserial: %d\n", opened);
        if (opened != 0) return 1;
        MagicGetTransmissionPower();
        int got = 0;
        for (int reads = 0; reads < 20 && got < 9; ++reads) {
            const int read = readportserial(Magicbuf + got, 9 - got);
            if (read > 0) got += read;
        }
        show("transmit power reply", Magicbuf, got);
        std::printf("checksum %s\n", got == 9 && MagicIsCheckSum(Magicbuf, 7) ? "good" : "bad");
        closeport();
        return 0;
    }
    std::fprintf(
        stderr, "usage: sim_probe reader | magic | writer | stubborn | init | stream MS | idle MS | exit N | signal\n");
    return 64;
}
