/* A second process on the terminal: opens the module's line through the
 * library, says what the open returned on stdout ("opened N\n"), holds the
 * line until its stdin closes, then closes it and exits. Run by the tests
 * from inside their umockdev testbed, whose environment it inherits.
 *
 *   line_holder serial        openportserial at 115200 baud
 *   line_holder port PATH     openport(PATH), which powers line C
 */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <tagwell/link.h>

int main(int argc, char **argv) {
    int opened;
    char rest[64];
    if (argc == 2 && std::strcmp(argv[1], "serial") == 0) {
        opened = openportserial("", TAGWELL_RATE_115200);
    } else if (argc == 3 && std::strcmp(argv[1], "port") == 0) {
        opened = openport(argv[2]);
    } else {
        std::fprintf(stderr, "usage: line_holder serial | port PATH\n");
        return 2;
    }
    std::printf("opened %d\n", opened);
    std::fflush(stdout);
    while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    closeport();
    return 0;
}
