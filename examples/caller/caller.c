/* Builds a reader frame with the installed library and checks it byte for byte. */
#include <stdio.h>

#include <tagwell/tagwell.h>

int main(void) {
    /* GetOutputPower to reader address 1. */
    static const unsigned char expected[5] = {0xA0, 0x03, 0x01, 0x77, 0xE5};
    int length = MakeMessage(0x01, 0x77);
    int i;
    if (length != 5) {
        printf("MakeMessage returned %d, not 5\n", length);
        return 1;
    }
    for (i = 0; i < 5; ++i) {
        if (messagebuf[i] != expected[i]) {
            printf("byte %d is %02X, not %02X\n", i, messagebuf[i], expected[i]);
            return 1;
        }
    }
    printf("the installed library built A0 03 01 77 E5\n");
    return 0;
}
