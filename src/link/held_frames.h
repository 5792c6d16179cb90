// The frames a reply wait read that do not answer its call: late answers to
// earlier calls, the answers to send-only commands, inventory notifications,
// and bytes that start no frame. They are held here, whole and in arrival
// order, in a fixed ring in the library's data, until the class's Read hands
// them over; Clean and Close empty it. One ring serves both classes: one line
// is open at a time. Behind the entries may come an unsplit rest: bytes a
// wait read past its answer that do not make a whole frame yet. Read hands
// it over after the entries; the next reader of frames takes it back first.
#pragma once

namespace tagwell::held {

// Room for a second of notifications at 115200 baud (about 11.5 KB) and the
// two bytes each entry's length takes.
inline constexpr int kCapacity = 16384;
// The longest entry held; a longer run is held in pieces of this size.
inline constexpr int kLongestEntry = 1024;

// Holds count bytes (one frame, or a run that starts none) after the others
// (an unsplit rest becomes an entry first: it came earlier). When the ring
// is full the oldest whole entries go first; they are counted, and the
// first of an overflow is logged once.
void hold(const unsigned char *bytes, int count);

// Keeps count bytes (at most kLongestEntry in all) as the unsplit rest,
// after what is held; and takes the rest back whole (0 when there is none
// or it does not fit in size).
void keep_unsplit(const unsigned char *bytes, int count);
int take_unsplit(unsigned char *into, int size);

// Hands over at most size bytes from the front: whole entries while they fit;
// an entry larger than size (or than the room left, when nothing was handed
// over yet) is split, the rest staying at the front. Returns the count.
int take(unsigned char *into, int size);

// Hands over the front entry whole when it fits in size (the rest of it,
// when take split it); 0 when the ring is empty or the entry does not fit.
// The unsplit rest is no entry.
int take_entry(unsigned char *into, int size);

bool empty();
// Entries held, the unsplit rest left out.
int entries();
// Bytes held.
int size();
void clear();
// Entries given up because the ring was full, since the library loaded.
long dropped();

} // namespace tagwell::held
