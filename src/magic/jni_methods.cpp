// The command methods of android.hardware.uhf.magic.reader. Each sends one
// command through its sender; a send-only method returns whether the frame
// left whole, the others wait for the module's answer and judge it
// (reply_shapes.h). The module's answers to the send-only commands
// (inventory notifications, tag data, outcomes) are left for Read: queued in
// the tty, or held by a later call's wait that met them.
#include <jni.h>

#include <tagwell/magic.h>
#include <tagwell/status.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition below whose signature differs
// from its Java declaration conflicts with it and does not compile.
#include "android_hardware_uhf_magic_reader.h"
#endif

#include "common/array_holds.h"
#include "link/call_lock.h"
#include "link/jni_support.h"
#include "magic/codec.h"
#include "magic/constants.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"

using tagwell::holds;
using tagwell::PinnedBytes;
using tagwell::magic::kBufferSize;
using tagwell::magic::low_byte;
using tagwell::magic::sent_whole;
using tagwell::magic::data_byte;
using tagwell::magic::result_status;
namespace command = tagwell::magic::command;

namespace {

constexpr int kPasswordLength = 4;

// Frame lengths of the tag commands besides their EPC (and written data).
constexpr int kKillFrame = 13;
constexpr int kLockFrame = 16;
constexpr int kReadFrame = 18;
constexpr int kWriteFrame = 18;
constexpr int kSelectFrame = 14;
using tagwell::magic::kOverhead;
constexpr int frame_of(int parameter_length) { return parameter_length + kOverhead; }

// Reply lengths: one answer byte, two, three, four, and the 22 bytes of a scan.
constexpr int kByteReply = 8;
constexpr int kWordReply = 9;
constexpr int kThreeByteReply = 10;
constexpr int kFourByteReply = 11;
constexpr int kScanReply = 29;
constexpr int kScanLength = 22;

// Releases the arrays of a method in the order they were pinned, on every
// path: declared after them, it is destroyed first.
class ReleaseInOrder {
public:
    ReleaseInOrder(PinnedBytes &first, PinnedBytes &second) : arrays_{&first, &second, nullptr} {}
    ReleaseInOrder(PinnedBytes &first, PinnedBytes &second, PinnedBytes &third) : arrays_{&first, &second, &third} {}
    ~ReleaseInOrder() {
        for (PinnedBytes *array : arrays_)
            if (array != nullptr) array->release();
    }
    ReleaseInOrder(const ReleaseInOrder &) = delete;
    ReleaseInOrder &operator=(const ReleaseInOrder &) = delete;

private:
    PinnedBytes *arrays_[3];
};

// The password and EPC arrays of a tag command, and a frame of frame_length
// bytes (which counts the EPC) that fits the transmit buffer.
bool tag_arrays_hold(const PinnedBytes &password, const PinnedBytes &epc, int epc_length, int frame_length) {
    return holds(password, kPasswordLength) && holds(epc, epc_length) && frame_length <= kBufferSize;
}

// Checks one length before it goes into a frame length, so that no sum overflows.
bool in_frame(int length) { return length >= 0 && length <= kBufferSize; }

// A status method whose reply carries bytes for a result array of at least count bytes.
jint copying_status(JNIEnv *env, jbyteArray result, int count, unsigned char code, int (*send)(), int expected_sent,
                    int reply_length) {
    PinnedBytes array(env, result);
    if (!holds(array, count)) return RESULT_FAIL;
    return result_status(code, send(), expected_sent, reply_length, &array, tagwell::magic::kReplyData, count);
}

} // namespace

extern "C" {

// Send only: the module's answer stays queued for Read.

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Inventory(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    return sent_whole(MagicInventory(), frame_of(0));
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_MultiInventory(JNIEnv *, jobject, jint count) {
    tagwell::CallLock lock;
    return sent_whole(MagicMultiInventory(count), frame_of(3));
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Kill(JNIEnv *env, jobject, jbyteArray password, jint epc_length,
                                                             jbyteArray epc) {
    tagwell::CallLock lock;
    PinnedBytes pinned_password(env, password);
    PinnedBytes pinned_epc(env, epc);
    ReleaseInOrder release(pinned_password, pinned_epc);
    if (!in_frame(epc_length)) return RESULT_FAIL;
    const int frame_length = kKillFrame + epc_length;
    if (!tag_arrays_hold(pinned_password, pinned_epc, epc_length, frame_length)) return RESULT_FAIL;
    return sent_whole(MagicKill(frame_length - kOverhead, pinned_password.data(), epc_length, pinned_epc.data()),
                      frame_length);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Lock(JNIEnv *env, jobject, jbyteArray password, jint epc_length,
                                                             jbyteArray epc, jint lock_value) {
    tagwell::CallLock lock;
    PinnedBytes pinned_password(env, password);
    PinnedBytes pinned_epc(env, epc);
    ReleaseInOrder release(pinned_password, pinned_epc);
    if (!in_frame(epc_length)) return RESULT_FAIL;
    const int frame_length = kLockFrame + epc_length;
    if (!tag_arrays_hold(pinned_password, pinned_epc, epc_length, frame_length)) return RESULT_FAIL;
    return sent_whole(MagicLock(frame_length - kOverhead, pinned_password.data(), epc_length, pinned_epc.data(),
                                lock_value),
                      frame_length);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_ReadLable(JNIEnv *env, jobject, jbyteArray password,
                                                                  jint epc_length, jbyteArray epc, jbyte bank,
                                                                  jint start, jint count) {
    tagwell::CallLock lock;
    PinnedBytes pinned_password(env, password);
    PinnedBytes pinned_epc(env, epc);
    ReleaseInOrder release(pinned_password, pinned_epc);
    if (!in_frame(epc_length)) return RESULT_FAIL;
    const int frame_length = kReadFrame + epc_length;
    if (!tag_arrays_hold(pinned_password, pinned_epc, epc_length, frame_length)) return RESULT_FAIL;
    return sent_whole(MagicReadLableMemory(frame_length - kOverhead, pinned_password.data(), epc_length,
                                           pinned_epc.data(), static_cast<unsigned char>(bank), start, count),
                      frame_length);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_WriteLable(JNIEnv *env, jobject, jbyteArray password,
                                                                   jint epc_length, jbyteArray epc, jbyte bank,
                                                                   jint start, jint data_length, jbyteArray data) {
    tagwell::CallLock lock;
    PinnedBytes pinned_password(env, password);
    PinnedBytes pinned_epc(env, epc);
    PinnedBytes pinned_data(env, data);
    ReleaseInOrder release(pinned_password, pinned_epc, pinned_data);
    if (!in_frame(epc_length) || !in_frame(data_length)) return RESULT_FAIL;
    const int frame_length = kWriteFrame + epc_length + data_length;
    if (!tag_arrays_hold(pinned_password, pinned_epc, epc_length, frame_length) || !holds(pinned_data, data_length))
        return RESULT_FAIL;
    return sent_whole(MagicWriteLableMemory(frame_length - kOverhead, pinned_password.data(), epc_length,
                                            pinned_epc.data(), static_cast<unsigned char>(bank), start, data_length,
                                            pinned_data.data()),
                      frame_length);
}

// Status: RESULT_OK when the reply verifies and the frame left whole; the
// copying ones fill their array first.

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetIOParameter(JNIEnv *env, jobject, jint first, jint second,
                                                                       jbyte third, jbyteArray result) {
    tagwell::CallLock lock;
    PinnedBytes array(env, result);
    if (!holds(array, 3)) return RESULT_FAIL;
    return result_status(command::kSetIOParameter,
                         MagicSetIOParameter(low_byte(first), low_byte(second), static_cast<unsigned char>(third)),
                         frame_of(3), kThreeByteReply, &array, tagwell::magic::kReplyData, 3);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_TestRssi(JNIEnv *env, jobject, jbyteArray result) {
    tagwell::CallLock lock;
    return copying_status(env, result, kScanLength, command::kTestRssi, MagicTestRssi, frame_of(0), kScanReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_ScanJammer(JNIEnv *env, jobject, jbyteArray result) {
    tagwell::CallLock lock;
    return copying_status(env, result, kScanLength, command::kScanJammer, MagicScanJammer, frame_of(0), kScanReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_GetParameter(JNIEnv *env, jobject, jbyteArray result) {
    tagwell::CallLock lock;
    return copying_status(env, result, 4, command::kGetParameter, MagicGetParameter, frame_of(0), kFourByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetChannel(JNIEnv *, jobject, jint channel) {
    tagwell::CallLock lock;
    return result_status(command::kSetChannel, MagicSetChannel(low_byte(channel)), frame_of(1), kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetFrequency(JNIEnv *, jobject, jint setting) {
    tagwell::CallLock lock;
    return result_status(command::kSetFrequency, MagicSetFrequency(low_byte(setting)), frame_of(1), kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetQuery(JNIEnv *, jobject, jint query) {
    tagwell::CallLock lock;
    return result_status(command::kSetQuery, MagicSetQuery(query), frame_of(2), kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Query(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    // The query word in the reply is not passed on.
    return result_status(command::kQuery, MagicQuery(), frame_of(0), kWordReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Select(JNIEnv *env, jobject, jint selection, jint pointer,
                                                               jbyte mask_bits, jbyte truncate, jbyteArray mask) {
    tagwell::CallLock lock;
    PinnedBytes pinned_mask(env, mask);
    // The length is a bit count of 0 to 255: 128 bits and more arrive as negative bytes.
    const unsigned char bits = static_cast<unsigned char>(mask_bits);
    const int mask_length = bits / 8;
    const int frame_length = kSelectFrame + mask_length;
    if (!holds(pinned_mask, mask_length) || frame_length > kBufferSize) return RESULT_FAIL;
    return result_status(command::kSelect,
                         MagicSelect(frame_length - kOverhead, low_byte(selection), pointer, bits,
                                     static_cast<unsigned char>(truncate), pinned_mask.data()),
                         frame_length, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_StopMultiInventory(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    return result_status(command::kStopMultiInventory, MagicStopMultiInventory(), frame_of(0), kByteReply);
}

// Value: the reply's data, whatever the sender returned.

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetParameter(JNIEnv *, jobject, jint first, jint second,
                                                                     jint value) {
    tagwell::CallLock lock;
    MagicSetParameter(low_byte(first), low_byte(second), value);
    return data_byte(command::kSetParameter, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetContinuousCarrier(JNIEnv *, jobject, jint on) {
    tagwell::CallLock lock;
    MagicSetContinuousCarrier(low_byte(on));
    return data_byte(command::kSetContinuousCarrier, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetTransmissionPower(JNIEnv *, jobject, jint power) {
    tagwell::CallLock lock;
    MagicSetTransmissionPower(power);
    return data_byte(command::kSetTransmissionPower, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_GetTransmissionPower(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    MagicGetTransmissionPower();
    const int received = tagwell::magic::answer_length(
        {command::kGetTransmissionPower, tagwell::answer_of(kWordReply)});
    return tagwell::magic::transmission_power_of(Magicbuf, received);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetAutoFrequencyHopping(JNIEnv *, jobject, jint on) {
    tagwell::CallLock lock;
    MagicSetAutoFrequencyHopping(low_byte(on));
    return data_byte(command::kSetAutoFrequencyHopping, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_GetChannel(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    MagicGetChannel();
    return data_byte(command::kGetChannel, kByteReply);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_SetSelect(JNIEnv *, jobject, jint setting) {
    tagwell::CallLock lock;
    MagicSetSelect(1, low_byte(setting));
    return data_byte(command::kSetSelect, kByteReply);
}

} // extern "C"
