// The shapes of the Magic Java methods' replies. A method sends its command
// through its sender and hands the sender's result to one of these, which
// waits for the command's answer in Magicbuf (from offset 0, zeros after
// it), judges it and hands over what it carries:
//
//   return status_reply(MagicGetParameter(), 7, 11, &result, 5, 4);
//
//   MagicGetChannel();
//   return value_reply(8);
//
// The answer is the frame of type 01 whose command code is that of the frame
// just built in Magicmessagebuf, or the module's error frame (a failure);
// every other frame the wait meets is held for Read.
#pragma once

#include <jni.h>

#include "common/verdict.h"
#include "link/jni_support.h"

namespace tagwell::magic {

// The low 8 bits of a Java int.
inline unsigned char low_byte(jint value) { return static_cast<unsigned char>(value & 0xFF); }

// The command code of the frame last built in Magicmessagebuf.
unsigned char request_code();

// Waits (about 2 s at most) for the answer to the command just sent into
// Magicbuf; its length, or 0 when none came.
int wait_answer();

// Waits for an answer of reply_length bytes. When it verifies, bytes from to
// from + count - 1 go to (*copy_to)[0...] (nothing is copied when copy_to is
// null or count 0), and the status is RESULT_OK when the sender wrote the
// whole frame (sent_whole(sent, expected_sent)). RESULT_FAIL, with nothing
// copied, when the answer does not verify (the error frame among them), the
// range lies outside it, or the copy does not fit. The answer is awaited
// whatever the sender returned.
jint status_reply(int sent, int expected_sent, int reply_length, PinnedBytes *copy_to = nullptr, int from = 5,
                  int count = 0);

// Waits for an answer of reply_length bytes: byte 5 (0 to 255) when it
// verifies, else RESULT_FAIL (the error frame too, never its code). The
// sender's result is not consulted.
jint value_reply(int reply_length);

// A send-only method's status: RESULT_OK when sent equals the expected frame length.
using tagwell::sent_whole;

} // namespace tagwell::magic
