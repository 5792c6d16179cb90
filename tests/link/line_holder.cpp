/* A second process on the terminal: opens the module's line through the
 * library, says what the open returned on stdout ("opened N\n"), holds the
 * line until its stdin closes, then closes it and exits. Run by the tests
 * from inside their umockdev testbed, whose environment it inherits.
 *
 *   line_holder serial        openportserial at 115200 baud
 *   line_holder port PATH     openport(PATH), which powers line C
 *   line_holder tries         says "ready", then for each byte on stdin
 *                             tries openportserial at 115200 baud, says
 *                             "opened N" and closes what it opened; ends
 *                             when stdin closes
 *   line_holder zero          with its standard input closed, opens the
 *                             line and the power-control device at
 *                             descriptor 0 and closes both; says "opened 0"
 *                             when each was open and closed like any other
 *                             descriptor, else the number of the first
 *                             check that failed. A process of one thread,
 *                             so that nothing else takes descriptor 0.
 */
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <tagwell/link.h>

namespace {

bool zero_is_closed() { return fcntl(0, F_GETFD) == -1; }

// The first check that fails, or 0.
int descriptor_zero() {
    close(STDIN_FILENO);
    if (openportserial("", TAGWELL_RATE_115200) != 0 || g_port != 0) return 1;
    if (openportserial("", TAGWELL_RATE_115200) != 1) return 2;
    if (closeserial() != 0 || g_port != -1 || !zero_is_closed()) return 3;
    if (poweron() != 0 || setio != 0) return 4;
    if (poweroff() != 0) return 5;
    if (closeport() != -1 || setio != -1 || !zero_is_closed()) return 6;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    int opened;
    char rest[64];
    if (argc == 2 && std::strcmp(argv[1], "zero") == 0) {
        // Said on stdout at once: the checks closed stdin, not stdout.
        std::printf("opened %d\n", descriptor_zero());
        std::fflush(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "tries") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        char asked;
        while (read(STDIN_FILENO, &asked, 1) == 1) {
            opened = openportserial("", TAGWELL_RATE_115200);
            if (opened == 0) closeserial();
            std::printf("opened %d\n", opened);
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "serial") == 0) {
        opened = openportserial("", TAGWELL_RATE_115200);
    } else if (argc == 3 && std::strcmp(argv[1], "port") == 0) {
        opened = openport(argv[2]);
    } else {
        std::fprintf(stderr, "usage: line_holder serial | port PATH | tries | zero\n");
        return 2;
    }
    std::printf("opened %d\n", opened);
    std::fflush(stdout);
    while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    closeport();
    return 0;
}
