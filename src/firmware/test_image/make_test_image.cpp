// Writes the test build's firmware image: 14,388 bytes that no module runs,
// a fixed pseudo-random sequence holding every byte value (the boot loader's
// own request and answer bytes among them).
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::uint32_t state = 0x7A6E11u;
    for (int i = 0; i < 14388; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::fputc(static_cast<int>(state >> 24), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
