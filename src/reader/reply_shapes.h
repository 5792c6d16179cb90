// The shapes of the reader Java methods' replies. A method sends its command
// through its sender, then calls one of these, which waits for the command's
// answer in buf (from offset 0, zeros after it), judges it and hands over
// what it carries:
//
//   return status_reply(GetOutputPower(low_byte(address)));
//
//   const bool whole = sent_whole(ReadGpioValue12(low_byte(address)), 5) == RESULT_OK;
//   return pair_reply(destination, whole);
//
// The answer is the frame whose command code is that of the frame just built
// in messagebuf; every other frame the wait meets is held for Read.
#pragma once

#include <jni.h>

#include "common/verdict.h"
#include "link/jni_support.h"

namespace tagwell::reader {

// The low 8 bits of a Java int, as the frames carry every scalar but one.
inline unsigned char low_byte(jint value) { return static_cast<unsigned char>(value & 0xFF); }

// The command code of the frame last built in messagebuf.
unsigned char request_code();

// Waits (about 400 ms at most) for the answer to the command just sent into
// buf; its length, or 0 when none came.
int wait_answer();

// Reply byte at (0 to 255) of a verified answer of length bytes, else RESULT_FAIL.
jint value_reply(int length, int at);

// The six-byte answer of a setting or single-value command: byte 4, else
// RESULT_FAIL. The second form takes the sender's result, which these
// methods do not consult, so that a method is one line.
jint status_reply();
inline jint status_reply(int /*sent*/) { return status_reply(); }

// A verified answer of length bytes, then bytes from to from + count - 1 of
// it copied to destination[0...]. False, with the destination unwritten, when
// the answer does not verify, the range lies outside it, or the copy does not fit.
bool copy_verified(int length, int from, int count, PinnedBytes &destination);

// copy_verified, as a status: RESULT_OK when it copied and the command went
// out whole (sent_whole_frame), else RESULT_FAIL.
jint copy_reply(int length, int from, int count, PinnedBytes &destination, bool sent_whole_frame = true);

// The seven-byte answer carrying two values: bytes 4 and 5 to destination[0]
// and [1]; the status as copy_reply.
jint pair_reply(PinnedBytes &destination, bool sent_whole_frame = true);

// A send-only method's status: RESULT_OK when sent equals the expected frame length.
using tagwell::sent_whole;

} // namespace tagwell::reader
