// The tag operations of android.hardware.uhf.reader: ISO 18000-6B tags,
// inventories and the inventory buffer, EPC tag read, write, lock and kill,
// and the access EPC match.
//
// Ten of them only send: the module's answer stays queued in the tty for
// Read. The others wait for the reply, judge it (reader/verdict.h) and hand
// over what the verdict allows; nothing reaches Java from bytes that did not
// arrive in the call.
#include <jni.h>

#include <android/log.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition below whose signature differs
// from its Java declaration conflicts with it and does not compile.
#include "android_hardware_uhf_reader.h"
#endif

#include "link/call_lock.h"
#include "link/held_frames.h"
#include "link/jni_support.h"
#include "link/log.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"

namespace {

using tagwell::PinnedBytes;
using tagwell::Verdict;
using tagwell::reader::sent_whole;

constexpr int kPasswordBytes = 4;
constexpr int kUidBytes = 8;
// What a frame's 45 payload bytes leave for the variable parts.
constexpr int kIsoDataMax = 35;
constexpr int kTagDataMax = 38;
constexpr int kEpcMax = 43;
// Bytes of the inventory reply handed over: its bytes 4 to 12.
constexpr int kInventoryFrom = 4;
constexpr int kInventoryCount = 9;
constexpr int kIsoResultBytes = 2;

using tagwell::reader::low_byte;

// A Java byte as the frame byte it stands for.
unsigned char low(jbyte value) { return static_cast<unsigned char>(value); }
unsigned char low(jint value) { return low_byte(value); }

bool holds(const PinnedBytes &array, jsize at_least) { return array.ok() && array.length() >= at_least; }

using IsoSender = int (*)(unsigned char, const unsigned char *, unsigned char);

// The 6B lock and query: a 2-byte head whose length byte says how much follows.
jint iso_lock_or_query(JNIEnv *env, IsoSender sender, jint address, jbyteArray uid, jbyte byte_address,
                       jbyteArray result) {
    PinnedBytes id(env, uid);
    PinnedBytes out(env, result);
    if (!holds(id, kUidBytes) || !holds(out, kIsoResultBytes)) return RESULT_FAIL;
    sender(low(address), id.data(), low(byte_address));
    const int received = tagwell::reader::wait_answer();
    switch (tagwell::reader::judge_iso(buf, received, tagwell::reader::request_code())) {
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
    return sent_whole(InventoryISO18000(low(address)), 5);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_ReadTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                  jbyte start, jbyte count) {
    tagwell::CallLock lock;
    PinnedBytes id(env, uid);
    if (!holds(id, kUidBytes)) return RESULT_FAIL;
    return sent_whole(ReadTagISO18000(low(address), id.data(), low(start), low(count)), 15);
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
    return sent_whole(sent, 15 + n);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_LockTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                  jbyte byte_address, jbyteArray result) {
    tagwell::CallLock lock;
    return iso_lock_or_query(env, LockTagISO18000, address, uid, byte_address, result);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_QueryTagISO18000(JNIEnv *env, jobject, jint address, jbyteArray uid,
                                                                   jbyte byte_address, jbyteArray result) {
    tagwell::CallLock lock;
    return iso_lock_or_query(env, QueryTagISO18000, address, uid, byte_address, result);
}

// ---- Inventory and the inventory buffer ----

TAGWELL_API jint Java_android_hardware_uhf_reader_Inventory(JNIEnv *env, jobject, jint address, jint parameter,
                                                            jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes out(env, destination);
    if (!holds(out, kInventoryCount)) return RESULT_FAIL;
    Inventory12(low(address), low(parameter));
    const int received = tagwell::reader::wait_answer();
    if (tagwell::reader::judge_inventory(buf, received, tagwell::reader::request_code()) != Verdict::ok)
        return RESULT_FAIL;
    // The error answer hands over the same nine bytes: its status and
    // checksum, then zeros.
    return out.copy_in(0, buf + kInventoryFrom, kInventoryCount) ? kInventoryCount : RESULT_FAIL;
}

TAGWELL_API jint Java_android_hardware_uhf_reader_InventoryReal(JNIEnv *, jobject, jint address, jint parameter) {
    tagwell::CallLock lock;
    tagwell::log_trace(ANDROID_LOG_ERROR, "Search");
    return sent_whole(InventoryReal12(low(address), low(parameter)), 6);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetInventoryBuffer(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return sent_whole(GetInventoryBuffer12(low(address)), 5);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetAndResetInventoryBuffer(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return sent_whole(GetAndResetInventoryBuffer12(low(address)), 5);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetInventoryBufferTagCount(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    GetInventoryBufferTagCount12(low(address));
    // A0 05 address 92 count(2) checksum: the low byte of the count alone.
    return tagwell::reader::value_reply(7, 5);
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
    return sent_whole(ReadTag12(low(address), low(bank), low(word_address), low(word_count), secret.data()), 12);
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
    return sent_whole(sent, 12 + bytes.length());
}

TAGWELL_API jint Java_android_hardware_uhf_reader_LockTag(JNIEnv *env, jobject, jint address, jbyteArray password,
                                                          jbyte first, jbyte second) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    if (!holds(secret, kPasswordBytes)) return RESULT_FAIL;
    return sent_whole(LockTag12(low(address), secret.data(), low(first), low(second)), 11);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_KillTag(JNIEnv *env, jobject, jint address, jbyteArray password) {
    tagwell::CallLock lock;
    PinnedBytes secret(env, password);
    if (!holds(secret, kPasswordBytes)) return RESULT_FAIL;
    return sent_whole(KillTag12(low(address), secret.data()), 9);
}

// ---- Access EPC match ----

TAGWELL_API jint Java_android_hardware_uhf_reader_SetAccessEpcMatch(JNIEnv *env, jobject, jint address, jint mode,
                                                                    jbyte epc_length, jbyteArray epc) {
    tagwell::CallLock lock;
    PinnedBytes match(env, epc);
    if (!match.ok() || epc_length < 0 || epc_length > kEpcMax || match.length() < epc_length) return RESULT_FAIL;
    SetAccessEpcMatch(low(address), low(mode), low(epc_length), match.data());
    return tagwell::reader::status_reply();
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetAccessEpcMatch(JNIEnv *env, jobject, jint address,
                                                                    jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes out(env, destination);
    if (!holds(out, 1)) return RESULT_FAIL;
    GetAccessEpcMatch12(low(address));
    const int received = tagwell::reader::wait_answer();
    if (tagwell::reader::judge_access_match(buf, received, tagwell::reader::request_code()) != Verdict::ok)
        return RESULT_FAIL;
    const int count = tagwell::reader::access_match_count(buf, received, out.length());
    return out.copy_in(0, buf + 4, count) ? count : RESULT_FAIL;
}

} // extern "C"
