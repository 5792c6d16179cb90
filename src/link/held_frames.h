// The frames a reply wait read that do not answer its call: late answers to
// earlier calls, the answers to send-only commands, inventory notifications,
// and bytes that start no frame. They are held here, whole and in arrival
// order, in a fixed ring in the library's data, until the class's Read hands
// them over; Clean and Close empty it. One ring serves both classes: one line
// is open at a time.
#pragma once

namespace tagwell::held {

// Room for a second of notifications at 115200 baud (about 11.5 KB) and the
// two bytes each entry's length takes.
inline constexpr int kCapacity = 16384;
// The longest entry held; a longer run is held in pieces of this size.
inline constexpr int kLongestEntry = 1024;

// Holds count bytes (one frame, or a run that starts none) after the others.
// When the ring is full the oldest whole entries go first; they are counted,
// and the first of an overflow is logged once.
void hold(const unsigned char *bytes, int count);

// Hands over at most size bytes from the front: whole entries while they fit;
// an entry larger than size (or than the room left, when nothing was handed
// over yet) is split, the rest staying at the front. Returns the count.
int take(unsigned char *into, int size);

// Hands over the front entry whole when it fits in size (the rest of it,
// when take split it); 0 when the ring is empty or the entry does not fit.
int take_entry(unsigned char *into, int size);

bool empty();
// Bytes held.
int size();
void clear();
// Entries given up because the ring was full, since the library loaded.
long dropped();

} // namespace tagwell::held
