// The shapes of the reader Java methods' replies. A method sends its command
// through its sender, then calls one of these with the command's code, which
// waits for the command's answer in buf (from offset 0, zeros after it),
// judges it and hands over what it carries:
//
//   return status_byte(command::kGetOutputPower, GetOutputPower(low_byte(address)));
//
//   const bool whole = sent_whole(ReadGpioValue12(low_byte(address)), 5) == RESULT_OK;
//   return pair_status(command::kReadGpioValue, destination, whole);
//
// Every other frame the wait meets is held for Read. Each shape leaves the
// call's outcome in its record: what the wait found, and whether the answer
// had the method's form or was the module's error answer.
#pragma once

#include <jni.h>

#include "common/frame_traits.h"
#include "common/verdict.h"
#include "link/jni_support.h"
#include "reader/senders.h"

namespace tagwell::reader {

// The low 8 bits of a Java int, as the frames carry every scalar but one.
inline unsigned char low_byte(jint value) { return static_cast<unsigned char>(value & 0xFF); }

// Waits (about 400 ms at most) for the answer to request in buf; returns
// its length, 0 when none came. The outcome says WRONG_FORM for an answer of
// a length the request does not take, ERROR_FRAME for the error answer.
int answer_length(const Request &request);

// Reply byte at (0 to 255) of a verified answer of length bytes to command,
// else RESULT_FAIL.
jint value_byte(unsigned char command, int length, int at);

// Byte 4 of the six-byte answer of a setting or single-value command, else
// RESULT_FAIL. The sender's result is not consulted, so that a method is
// one line.
jint status_byte(unsigned char command, int sent);

// A verified answer of length bytes to command, then bytes from to
// from + count - 1 of it copied to destination[0...]. False, with the
// destination unwritten, when the answer does not verify, the range lies
// outside it, or the copy does not fit.
bool copied(unsigned char command, int length, int from, int count, PinnedBytes &destination);

// copied, as a status: RESULT_OK when it copied and the command went out
// whole (sent_whole_frame), else RESULT_FAIL.
jint copy_status(unsigned char command, int length, int from, int count, PinnedBytes &destination,
                 bool sent_whole_frame = true);

// The seven-byte answer carrying two values: bytes 4 and 5 to destination[0]
// and [1]; the status as copy_status.
jint pair_status(unsigned char command, PinnedBytes &destination, bool sent_whole_frame = true);

// A send-only method's status: RESULT_OK when sent equals the expected frame length.
using tagwell::sent_whole;

} // namespace tagwell::reader
