// The shapes of the Magic Java methods' replies. A method sends its command
// through its sender and hands the command's code and the sender's result to
// one of these, which waits for the command's answer in Magicbuf (from
// offset 0, zeros after it), judges it and hands over what it carries:
//
//   return result_status(command::kGetParameter, MagicGetParameter(), 7, 11, &result, 5, 4);
//
//   MagicGetChannel();
//   return data_byte(command::kGetChannel, 8);
//
// The answer is the frame of type 01 with the command's code, or the
// module's error frame (a failure); every other frame the wait meets is held
// for Read. Each shape leaves the call's outcome in its record: what the
// wait found, and whether the answer had the method's form or was the
// module's error frame.
#pragma once

#include <jni.h>

#include "common/frame_traits.h"
#include "common/verdict.h"
#include "link/jni_support.h"
#include "magic/senders.h"

namespace tagwell::magic {

// The low 8 bits of a Java int.
inline unsigned char low_byte(jint value) { return static_cast<unsigned char>(value & 0xFF); }

// Waits (about 2 s at most) for the answer to request in Magicbuf; returns
// its length, 0 when none came. The outcome says ERROR_FRAME (with its code)
// for the error frame, WRONG_FORM for an answer of a length the request
// does not take.
int answer_length(const Request &request);

// Waits for an answer of reply_length bytes to command. When it verifies,
// bytes from to from + count - 1 go to (*copy_to)[0...] (nothing is copied
// when copy_to is null or count 0), and the status is RESULT_OK when the
// sender wrote the whole frame (sent_whole(sent, expected_sent)).
// RESULT_FAIL, with nothing copied, when the answer does not verify (the
// error frame among them), the range lies outside it, or the copy does not
// fit. The answer is awaited whatever the sender returned.
jint result_status(unsigned char command, int sent, int expected_sent, int reply_length, PinnedBytes *copy_to = nullptr,
                   int from = 5, int count = 0);

// Waits for an answer of reply_length bytes to command: byte 5 (0 to 255)
// when it verifies, else RESULT_FAIL (the error frame too, never its code).
// The sender's result is not consulted.
jint data_byte(unsigned char command, int reply_length);

// A send-only method's status: RESULT_OK when sent equals the expected frame length.
using tagwell::sent_whole;

} // namespace tagwell::magic
