// A program for tagwell-sim's faults of the line itself: it says which
// descriptors it was given, then makes one call that waits for an answer and
// says how the call and the line ended.
//   line_end_probe fds    "fd N -> TARGET" for each open descriptor
//   line_end_probe call   the same, then opens the reader line, asks for the
//                         firmware version and collects the answer
//                         ("readbuf: N bytes in MS ms", timed from the
//                         request), whether its tty is hung up ("hung up: 0"
//                         or 1), closes and opens again ("reopen: N")
#include <tagwell/tagwell.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

namespace {

void show_descriptors() {
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        std::printf("no /proc/self/fd\n");
        return;
    }
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(listing)) continue;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[512] = {};
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        std::printf("fd %s -> %s\n", entry->d_name, length > 0 ? target : "?");
    }
    closedir(listing);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (std::strcmp(argv[1], "fds") != 0 && std::strcmp(argv[1], "call") != 0)) {
        std::fprintf(stderr, "usage: line_end_probe fds | call\n");
        return 64;
    }
    show_descriptors();
    if (std::strcmp(argv[1], "fds") == 0) return 0;

    const int opened = openport("/dev/ttyMSM0");
    std::printf("openport: %d\n", opened);
    if (opened != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    GetFirmwareVersion(1);
    const int got = readbuf(buf, 7);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("readbuf: %d bytes in %lld ms\n", got, static_cast<long long>(took.count()));
    // The tty as the call left it. (A write right after a hang-up may still
    // be taken while the kernel hangs the tty up; poll tells at once.)
    pollfd line{g_port, POLLOUT, 0};
    std::printf("hung up: %d\n", poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0 ? 1 : 0);
    closeport();
    std::printf("reopen: %d\n", openport("/dev/ttyMSM0"));
    closeport();
    return 0;
}
