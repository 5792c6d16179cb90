// The tag operations of android.hardware.uhf.reader: ISO 18000-6B tags,
// inventories and the inventory buffer, EPC tag read, write, lock and kill,
// and the access EPC match.
//
// Ten of them only send: the module's answer stays queued in the tty for
// Read. The others wait for the reply, judge it (reader/verdict.h) and hand
// over what the verdict allows; nothing reaches Java from bytes that did not
// arrive in the call.
#include <jni.h>

#include <cstdint>

#include <android/log.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition below whose signature differs
// from its Java declaration conflicts with it and does not compile.
#include "android_hardware_uhf_reader.h"
#endif

#include "common/array_holds.h"
#include "link/call_lock.h"
#include "link/held_frames.h"
#include "link/jni_support.h"
#include "link/log.h"
#include "reader/codec.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"

namespace {

using tagwell::holds;
using tagwell::PinnedBytes;
using tagwell::Verdict;
using tagwell::reader::sent_whole;
namespace command = tagwell::reader::command;

constexpr int kPasswordBytes = 4;
constexpr int kUidBytes = 8;
// The length of a frame of payload bytes, as its sender writes it.
constexpr int frame_of(int payload) { return payload + tagwell::reader::kOverhead; }
// What a frame's payload leaves for the variable parts: after the UID, start
// and count; after the password, bank, word address and count; after the
// mode and the length.
constexpr int kIsoDataMax = READER_PAYLOAD_MAX - (kUidBytes + 2);
constexpr int kTagDataMax = READER_PAYLOAD_MAX - (kPasswordBytes + 3);
constexpr int kEpcMax = READER_PAYLOAD_MAX - 2;
static_assert(kIsoDataMax == 35 && kTagDataMax == 38 && kEpcMax == 43, "the limits callers know");
// Bytes of the inventory reply handed over: its bytes 4 to 12.
constexpr int kInventoryFrom = 4;
constexpr int kInventoryCount = 9;
constexpr int kIsoResultBytes = 2;
constexpr int kInventoryAnswer = 14;
constexpr int kIsoAnswer = 7;
// The access EPC match comes in any length of the family's.
constexpr std::uint64_t kAnyAnswer = tagwell::answers_from(tagwell::reader::kOverhead, tagwell::reader::kReplyCapacity);

using tagwell::reader::low_byte;

// A Java byte as the frame byte it stands for.
unsigned char low(jbyte value) { return static_cast<unsigned char>(value); }
unsigned char low(jint value) { return low_byte(value); }

using IsoSender = int (*)(unsigned char, const unsigned char *, unsigned char);

// The 6B lock and query: the seven-byte answer, or the error answer.
jint iso_lock_or_query(JNIEnv *env, IsoSender sender, unsigned char code, jint address, jbyteArray uid,
                       jbyte byte_address, jbyteArray result) {
    PinnedBytes id(env, uid);
    PinnedBytes out(env, result);
    if (!holds(id, kUidBytes) || !holds(out, kIsoResultBytes)) return RESULT_FAIL;
    sender(low(address), id.data(), low(byte_address));
    const int received = tagwell::reader::answer_length({code, tagwell::answer_of(kIsoAnswer)});
    switch (tagwell::reader::judge_iso(buf, received, code)) {
    case tagwell::reader::IsoAnswer::pair: return out.copy_in(0, buf + 4, kIsoResultBytes) ? RESULT_OK : RESULT_FAIL;
    case tagwell::reader::IsoAnswer::value: return buf[4];
    case tagwell::reader::IsoAnswer::failed: break;
    }
    return RESULT_FAIL;
}

} // namespace

extern "C" {

// ---- ISO 18000-6B ----

TAGWELL_API jint Java_android_hardware_uhf_reader_InventoryISO18000(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return sent_whole(InventoryISO18000(low(address)), frame_of(0));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_ReadTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                  jbyte start, jbyte count) {
    tagwell::CallLock lock;
    PinnedBytes id(env, uid);
    if (!holds(id, kUidBytes)) return RESULT_FAIL;
    return sent_whole(ReadTagISO18000(low(address), id.data(), low(start), low(count)), frame_of(kUidBytes + 2));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_WriteTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                   jbyte start, jbyte count, jbyteArray data) {
    tagwell::CallLock lock;
    PinnedBytes id(env, uid);
    PinnedBytes bytes(env, data);
    if (!holds(id, kUidBytes) || !bytes.ok()) return RESULT_FAIL;
    // The count sent is the smaller of the two; a negative count byte stays negative.
    const int n = count < bytes.length() ? count : bytes.length();
    if (n < 0 || n > kIsoDataMax) return RESULT_FAIL;
    const int sent = WriteTagISO18000(low(address), kUidBytes, id.data(), low(start), static_cast<unsigned char>(n),
                                      bytes.data());
    return sent_whole(sent, frame_of(kUidBytes + 2 + n));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_LockTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                  jbyte byte_address, jbyteArray result) {
    tagwell::CallLock lock;
    return iso_lock_or_query(env, LockTagISO18000, command::kLockTagISO18000, address, uid, byte_address, result);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_QueryTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                   jbyte byte_address, jbyteArray result) {
    tagwell::CallLock lock;
    return iso_lock_or_query(env, QueryTagISO18000, command::kQueryTagISO18000, address, uid, byte_address, result);
}

// ---- Inventory and the inventory buffer ----

TAGWELL_API jint Java_android_hardware_uhf_reader_Inventory(JNIEnv *env, jobject, jint address, jint parameter,
                                                            jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes out(env, destination);
    if (!holds(out, kInventoryCount)) return RESULT_FAIL;
    Inventory12(low(address), low(parameter));
    const int received = tagwell::reader::answer_length({command::kInventory, tagwell::answer_of(kInventoryAnswer)});
    if (tagwell::reader::judge_inventory(buf, received, command::kInventory) != Verdict::ok) return RESULT_FAIL;
    // The error answer hands over the same nine bytes: its status and
    // checksum, then zeros.
    return out.copy_in(0, buf + kInventoryFrom, kInventoryCount) ? kInventoryCount : RESULT_FAIL;
}

TAGWELL_API jint Java_android_hardware_uhf_reader_InventoryReal(JNIEnv *, jobject, jint address, jint parameter) {
    tagwell::CallLock lock;
    tagwell::log_trace(ANDROID_LOG_ERROR, "Search");
    return sent_whole(InventoryReal12(low(address), low(parameter)), frame_of(1));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetInventoryBuffer(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return sent_whole(GetInventoryBuffer12(low(address)), frame_of(0));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetAndResetInventoryBuffer(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return sent_whole(GetAndResetInventoryBuffer12(low(address)), frame_of(0));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetInventoryBufferTagCount(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    GetInventoryBufferTagCount12(low(address));
    // A0 05 address 92 count(2) checksum: the low byte of the count alone.
    return tagwell::reader::value_byte(command::kGetInventoryBufferTagCount, 7, 5);
}

// ---- EPC tags ----

TAGWELL_API jint Java_android_hardware_uhf_reader_ReadTag(JNIEnv *env, jobject, jint address, jint bank,
                                                          jbyte word_address, jbyte word_count, jbyteArray password) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    if (!holds(secret, kPasswordBytes)) return RESULT_FAIL;
    // Whatever an earlier exchange left queued, or held for Read, would be
    // taken for this answer.
    Cleantemp();
    tagwell::held::clear();
    return sent_whole(ReadTag12(low(address), low(bank), low(word_address), low(word_count), secret.data()),
                      frame_of(3 + kPasswordBytes));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_WriteTag(JNIEnv *env, jobject, jint address, jbyteArray password,
                                                           jbyte bank, jbyte word_address, jbyte word_count,
                                                           jbyteArray data) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    PinnedBytes bytes(env, data);
    if (!holds(secret, kPasswordBytes) || !bytes.ok() || bytes.length() > kTagDataMax) return RESULT_FAIL;
    const int sent = WriteTag12(low(address), secret.data(), low(bank), low(word_address), low(word_count),
                                bytes.data(), bytes.length());
    return sent_whole(sent, frame_of(kPasswordBytes + 3 + bytes.length()));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_LockTag(JNIEnv *env, jobject, jint address, jbyteArray password,
                                                          jbyte first, jbyte second) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    if (!holds(secret, kPasswordBytes)) return RESULT_FAIL;
    return sent_whole(LockTag12(low(address), secret.data(), low(first), low(second)), frame_of(kPasswordBytes + 2));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_KillTag(JNIEnv *env, jobject, jint address, jbyteArray password) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    if (!holds(secret, kPasswordBytes)) return RESULT_FAIL;
    return sent_whole(KillTag12(low(address), secret.data()), frame_of(kPasswordBytes));
}

// ---- Access EPC match ----

TAGWELL_API jint Java_android_hardware_uhf_reader_SetAccessEpcMatch(JNIEnv *env, jobject, jint address, jint mode,
                                                                    jbyte epc_length, jbyteArray epc) {
    tagwell::CallLock lock;
    PinnedBytes match(env, epc);
    if (!match.ok() || epc_length < 0 || epc_length > kEpcMax || match.length() < epc_length) return RESULT_FAIL;
    SetAccessEpcMatch(low(address), low(mode), low(epc_length), match.data());
    return tagwell::reader::status_byte(command::kSetAccessEpcMatch, 0);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetAccessEpcMatch(JNIEnv *env, jobject, jint address,
                                                                    jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes out(env, destination);
    if (!holds(out, 1)) return RESULT_FAIL;
    GetAccessEpcMatch12(low(address));
    const int received = tagwell::reader::answer_length({command::kGetAccessEpcMatch, kAnyAnswer});
    if (tagwell::reader::judge_frame(buf, received, command::kGetAccessEpcMatch) != Verdict::ok) return RESULT_FAIL;
    const int count = tagwell::reader::access_match_count(buf, received, out.length());
    return out.copy_in(0, buf + 4, count) ? count : RESULT_FAIL;
}

} // extern "C"
