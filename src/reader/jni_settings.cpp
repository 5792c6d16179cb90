// The settings and status methods of android.hardware.uhf.reader: output
// power, antennas, frequency region, RF profile, DRM, beep and fast TID modes,
// the reader address and identifier, GPIO, temperature, return loss, firmware
// version and a reset.
//
// Most answer with the module's six-byte reply and return its value byte
// (0 to 255, which may read as RESULT_OK or RESULT_FAIL; callers know it).
// The others copy a verified reply into the caller's array.
#include <jni.h>

#include <cstdint>

#include <tagwell/link.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition whose signature differs from
// its Java declaration conflicts with it and does not compile.
#include "android_hardware_uhf_reader.h"
#endif

#include "common/array_holds.h"
#include "link/call_lock.h"
#include "link/jni_support.h"
#include "reader/codec.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"

namespace {

using tagwell::holds;
using tagwell::PinnedBytes;
using tagwell::reader::low_byte;
using tagwell::reader::pair_status;
using tagwell::reader::sent_whole;
using tagwell::reader::status_byte;
namespace command = tagwell::reader::command;

constexpr int kIdentifierBytes = 12;
constexpr int kIdentifierReply = 17;
constexpr int kFirstDataByte = 4;
constexpr int kPairBytes = 2;
constexpr int kRegionBytes = 6;
// The region's standard form (8 bytes) and a user-defined plan (11).
constexpr std::uint64_t kRegionAnswers = tagwell::answer_of(8) | tagwell::answer_of(11);
// A command of these methods without payload: the frame's overhead alone.
constexpr int kBareFrame = tagwell::reader::kOverhead;

// Java bytes are signed: -1 becomes 255 and -128 becomes 128, while 0 to 127 stay as they are.
unsigned char low(jbyte value) { return static_cast<unsigned char>(value); }

} // namespace

extern "C" {

// ---- Six-byte replies: the module's value or status byte ----

TAGWELL_API jint Java_android_hardware_uhf_reader_GetImpinjFastTid(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return status_byte(command::kGetImpinjFastTid, GetImpinjFastTid(low_byte(address)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetImpinjFastTid(JNIEnv *, jobject, jint address, jint setting) {
    tagwell::CallLock lock;
    return status_byte(command::kSetImpinjFastTid, SetImpinjFastTid(low_byte(address), low_byte(setting)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetReaderIdentifier(JNIEnv *env, jobject, jint address,
                                                                      jbyteArray identifier) {
    tagwell::CallLock lock;
    PinnedBytes id(env, identifier);
    if (!holds(id, kIdentifierBytes)) return RESULT_FAIL;
    return status_byte(command::kSetReaderIdentifier, SetReaderIdentifier(low_byte(address), id.data()));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetRfProfile(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return status_byte(command::kGetRfProfile, GetRfProfile(low_byte(address)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetRfProfile(JNIEnv *, jobject, jint address, jint profile) {
    tagwell::CallLock lock;
    return status_byte(command::kSetRfProfile, SetRfProfile(low_byte(address), low_byte(profile)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetAntDetector(JNIEnv *, jobject, jint address, jint setting) {
    tagwell::CallLock lock;
    return status_byte(command::kSetAntDetector, SetAntDetector12(low_byte(address), low_byte(setting)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_WriteGpioValue(JNIEnv *, jobject, jint address, jint gpio,
                                                                 jbyte value) {
    tagwell::CallLock lock;
    return status_byte(command::kWriteGpioValue, WriteGpioValue12(low_byte(address), low_byte(gpio), low(value)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetDrmMode(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return status_byte(command::kGetDrmMode, GetDrmMode12(low_byte(address)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetDrmMode(JNIEnv *, jobject, jint address, jint mode) {
    tagwell::CallLock lock;
    return status_byte(command::kSetDrmMode, SetDrmMode12(low_byte(address), low_byte(mode)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetBeepMode(JNIEnv *, jobject, jint address, jint mode) {
    tagwell::CallLock lock;
    return status_byte(command::kSetBeepMode, SetBeepMode(low_byte(address), low_byte(mode)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetFrequencyRegion(JNIEnv *, jobject, jint address, jint region,
                                                                     jbyte second, jbyte third) {
    tagwell::CallLock lock;
    return status_byte(command::kSetFrequencyRegion,
                       SetFrequencyRegion(low_byte(address), low_byte(region), low(second), low(third)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetUserDefineFrequency(JNIEnv *, jobject, jint address,
                                                                         jint frequency, jbyte first, jbyte second) {
    tagwell::CallLock lock;
    // The sender takes the value whole and sends its low 24 bits.
    return status_byte(command::kSetUserDefineFrequency,
                       SetUserDefineFrequency(low_byte(address), frequency, low(first), low(second)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetRFReturnLoss(JNIEnv *, jobject, jint address, jint parameter) {
    tagwell::CallLock lock;
    return status_byte(command::kGetRFReturnLoss, GetRFReturnLoss(low_byte(address), low_byte(parameter)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetOutputPower(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return status_byte(command::kGetOutputPower, GetOutputPower(low_byte(address)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetOutputPower(JNIEnv *, jobject, jint address, jint power) {
    tagwell::CallLock lock;
    return status_byte(command::kSetOutputPower, SetOutputPower(low_byte(address), low_byte(power)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetWorkAntenna(JNIEnv *, jobject, jint address) {
    tagwell::CallLock lock;
    return status_byte(command::kGetWorkAntenna, GetWorkAntenna(low_byte(address)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetWorkAntenna(JNIEnv *, jobject, jint address, jint antenna) {
    tagwell::CallLock lock;
    return status_byte(command::kSetWorkAntenna, SetWorkAntenna(low_byte(address), low_byte(antenna)));
}

TAGWELL_API jint Java_android_hardware_uhf_reader_SetReaderAddress(JNIEnv *, jobject, jint address, jint new_address) {
    tagwell::CallLock lock;
    return status_byte(command::kSetReaderAddress, SetReaderAddress(low_byte(address), low_byte(new_address)));
}

// ---- Replies copied into the caller's array ----

TAGWELL_API jint Java_android_hardware_uhf_reader_ReadGpioValue(JNIEnv *env, jobject, jint address,
                                                                jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes values(env, destination);
    if (!holds(values, kPairBytes)) return RESULT_FAIL;
    const bool whole = sent_whole(ReadGpioValue12(low_byte(address)), kBareFrame) == RESULT_OK;
    return pair_status(command::kReadGpioValue, values, whole);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetReaderTemperature(JNIEnv *env, jobject, jint address,
                                                                       jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes temperature(env, destination);
    if (!holds(temperature, kPairBytes)) return RESULT_FAIL;
    const bool whole = sent_whole(GetReaderTemperature(low_byte(address)), kBareFrame) == RESULT_OK;
    return pair_status(command::kGetReaderTemperature, temperature, whole);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetFirmwareVersion(JNIEnv *env, jobject, jint address,
                                                                     jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes version(env, destination);
    if (!holds(version, kPairBytes)) return RESULT_FAIL;
    // The version is handed over whatever the sender reported: a reply that
    // verifies is proof enough that the command arrived.
    GetFirmwareVersion(low_byte(address));
    return pair_status(command::kGetFirmwareVersion, version);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetReaderIdentifier(JNIEnv *env, jobject, jint address,
                                                                      jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes id(env, destination);
    if (!holds(id, kIdentifierBytes)) return RESULT_FAIL;
    const bool whole = sent_whole(GetReaderIdentifier(low_byte(address)), kBareFrame) == RESULT_OK;
    return tagwell::reader::copy_status(command::kGetReaderIdentifier, kIdentifierReply, kFirstDataByte,
                                        kIdentifierBytes, id, whole);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_GetFrequencyRegion(JNIEnv *env, jobject, jint address,
                                                                     jbyteArray destination) {
    tagwell::CallLock lock;
    PinnedBytes region(env, destination);
    if (!holds(region, kRegionBytes)) return RESULT_FAIL;
    GetFrequencyRegion12(low_byte(address));
    const int received = tagwell::reader::answer_length({command::kGetFrequencyRegion, kRegionAnswers});
    const tagwell::reader::RegionReply reply = tagwell::reader::judge_region_reply(buf, READER_FRAME_MAX, received,
                                                                                   command::kGetFrequencyRegion);
    if (!reply.handed || !region.copy_in(0, reply.handed.bytes, reply.handed.count)) return RESULT_FAIL;
    return reply.result;
}

// ---- Send only ----

TAGWELL_API jint Java_android_hardware_uhf_reader_ResetDevice(JNIEnv *, jobject, jint address) {
    // Needed although no answer is read: the frame is still built in the shared request buffer and
    // written to the same port.
    tagwell::CallLock lock;
    // The module restarts without answering: nothing to read.
    return sent_whole(ResetDevice(low_byte(address)), kBareFrame);
}

} // extern "C"
