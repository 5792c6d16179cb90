#include "link/held_frames.h"

#include <android/log.h>

#include "link/log.h"

namespace tagwell::held {

namespace {

constexpr int kLengthBytes = 2;

// A ring of entries, each its length (two bytes, high first) then its bytes.
unsigned char ring[kCapacity];
int first = 0;       // offset of the front entry's length
int used = 0;        // bytes of the ring in use, lengths included
int front_taken = 0; // bytes of the front entry already handed over
int held_bytes = 0;  // bytes held, lengths and what was handed over left out
int entry_count = 0;
long dropped_entries = 0;
bool overflow_logged = false;

// The unsplit rest, and how much of it take handed over.
unsigned char rest[kLongestEntry];
int rest_count = 0;
int rest_taken = 0;

unsigned char at(int offset) { return ring[(first + offset) % kCapacity]; }

int front_length() { return at(0) << 8 | at(1); }

// Moves past the front entry.
void next_entry() {
    const int length = front_length();
    first = (first + kLengthBytes + length) % kCapacity;
    used -= kLengthBytes + length;
    front_taken = 0;
    --entry_count;
    if (used == 0) first = 0;
}

void drop_front() {
    held_bytes -= front_length() - front_taken;
    next_entry();
}

void put(int offset, unsigned char byte) { ring[(first + offset) % kCapacity] = byte; }

void hold_entry(const unsigned char *bytes, int count) {
    const int needed = kLengthBytes + count;
    while (kCapacity - used < needed) {
        drop_front();
        ++dropped_entries;
        if (!overflow_logged) {
            log_fault("held frames full: oldest dropped (%ld in all)", dropped_entries);
            overflow_logged = true;
        }
    }
    put(used, static_cast<unsigned char>(count >> 8));
    put(used + 1, static_cast<unsigned char>(count));
    for (int i = 0; i < count; ++i) put(used + kLengthBytes + i, bytes[i]);
    used += needed;
    held_bytes += count;
    ++entry_count;
}

void hold_pieces(const unsigned char *bytes, int count) {
    while (count > 0) {
        const int piece = count < kLongestEntry ? count : kLongestEntry;
        hold_entry(bytes, piece);
        bytes += piece;
        count -= piece;
    }
}

// The unsplit rest, once something newer is held, is an entry of its own.
void rest_to_entry() {
    const int count = rest_count - rest_taken;
    unsigned char *from = rest + rest_taken;
    rest_count = 0;
    rest_taken = 0;
    held_bytes -= count;
    hold_pieces(from, count);
}

} // namespace

void hold(const unsigned char *bytes, int count) {
    if (bytes == nullptr || count <= 0) return;
    if (rest_count > 0) rest_to_entry();
    hold_pieces(bytes, count);
}

void keep_unsplit(const unsigned char *bytes, int count) {
    if (bytes == nullptr || count <= 0) return;
    if (rest_count > 0 && rest_count + count > kLongestEntry) rest_to_entry();
    if (count > kLongestEntry) {
        hold_pieces(bytes, count);
        return;
    }
    for (int i = 0; i < count; ++i) rest[rest_count + i] = bytes[i];
    rest_count += count;
    held_bytes += count;
}

int take_unsplit(unsigned char *into, int size) {
    const int count = rest_count - rest_taken;
    if (into == nullptr || count == 0 || count > size) return 0;
    for (int i = 0; i < count; ++i) into[i] = rest[rest_taken + i];
    rest_count = 0;
    rest_taken = 0;
    held_bytes -= count;
    return count;
}

int take(unsigned char *into, int size) {
    if (into == nullptr || size <= 0) return 0;
    int handed = 0;
    while (used > 0 && handed < size) {
        const int length = front_length();
        const int left = length - front_taken;
        const int room = size - handed;
        // Whole entries first: split one only when nothing else goes with it.
        if (left > room && handed > 0) break;
        const int count = left < room ? left : room;
        for (int i = 0; i < count; ++i) into[handed + i] = at(kLengthBytes + front_taken + i);
        handed += count;
        front_taken += count;
        held_bytes -= count;
        if (front_taken == length) next_entry();
    }
    // The unsplit rest comes after every entry, as it came after them.
    if (used == 0 && handed < size && rest_count > rest_taken &&
        (handed == 0 || rest_count - rest_taken <= size - handed)) {
        const int count = rest_count - rest_taken < size - handed ? rest_count - rest_taken : size - handed;
        for (int i = 0; i < count; ++i) into[handed + i] = rest[rest_taken + i];
        handed += count;
        rest_taken += count;
        held_bytes -= count;
        if (rest_taken == rest_count) rest_count = rest_taken = 0;
    }
    if (used == 0) overflow_logged = false;
    return handed;
}

int take_entry(unsigned char *into, int size) {
    if (into == nullptr || used == 0) return 0;
    const int left = front_length() - front_taken;
    if (left > size) return 0;
    return take(into, left);
}

bool empty() { return used == 0 && rest_count == 0; }

int entries() { return entry_count; }

int size() { return held_bytes; }

void clear() {
    first = 0;
    used = 0;
    front_taken = 0;
    held_bytes = 0;
    entry_count = 0;
    rest_count = 0;
    rest_taken = 0;
    overflow_logged = false;
}

long dropped() { return dropped_entries; }

} // namespace tagwell::held
