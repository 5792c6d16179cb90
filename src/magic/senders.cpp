#include <android/log.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "common/byte_writer.h"
#include "link/log.h"
#include "magic/constants.h"
#include "magic/senders.h"

using tagwell::ByteWriter;
using tagwell::magic::kBufferSize;
using namespace tagwell::magic::command;

namespace {

constexpr int kPasswordLength = 4;
// The fixed-length commands carry at most four parameter bytes after the PL.
constexpr int kFixedPayload = 6;

// A payload laid out in a zero-filled local buffer: the PL field, high byte
// first, then the parameters through writer.
template <int Capacity> struct Payload {
    explicit Payload(int parameter_length) { writer.be16(static_cast<unsigned long>(parameter_length)); }
    Payload(const Payload &) = delete;
    Payload &operator=(const Payload &) = delete;

    // Builds the frame in Magicmessagebuf. Returns its length, 0 when the
    // layout was refused or the frame would not fit.
    int build(unsigned char command) const {
        return writer.ok() ? MagicMakeMessageData(command, bytes, writer.size()) : 0;
    }

    unsigned char bytes[Capacity] = {};
    ByteWriter writer{bytes, Capacity};
};

using FixedPayload = Payload<kFixedPayload>;
// The tag commands carry caller-sized fields; the builder refuses what would
// not fit the transmit buffer.
using TagPayload = Payload<kBufferSize>;

int write_frame(int frame_length) { return frame_length > 0 ? writeport(Magicmessagebuf, frame_length) : 0; }

template <int Capacity> int build_and_send(unsigned char command, const Payload<Capacity> &payload) {
    return write_frame(payload.build(command));
}

int send_without_parameters(unsigned char command) { return build_and_send(command, FixedPayload(0)); }

// The on/off commands switch on only for exactly 1.
unsigned long on_off(unsigned char on) { return on == 1 ? 0xFFu : 0x00u; }

// An int parameter as the writer takes it; each field keeps only its own low bits.
unsigned long bits_of(int parameter) { return static_cast<unsigned long>(parameter); }

int send_byte(unsigned char command, unsigned long value) {
    FixedPayload payload(1);
    payload.writer.byte(value);
    return build_and_send(command, payload);
}

int send_word(unsigned char command, int value) {
    FixedPayload payload(2);
    payload.writer.be16(bits_of(value));
    return build_and_send(command, payload);
}

// The fields every tag command starts with: the access password, then the
// EPC of the tag, its length first.
ByteWriter &tag_access(TagPayload &payload, const unsigned char *password, int epc_length, const unsigned char *epc) {
    return payload.writer.copy(password, kPasswordLength).be16(bits_of(epc_length)).copy(epc, epc_length);
}

} // namespace

int MagicSetIOParameter(unsigned char first, unsigned char second, unsigned char third) {
    FixedPayload payload(3);
    payload.writer.byte(first).byte(second).byte(third);
    return build_and_send(kSetIOParameter, payload);
}

int MagicTestRssi(void) { return send_without_parameters(kTestRssi); }

int MagicScanJammer(void) { return send_without_parameters(kScanJammer); }

int MagicSetParameter(unsigned char first, unsigned char second, int value) {
    FixedPayload payload(4);
    payload.writer.byte(first).byte(second).be16(bits_of(value));
    const int frame_length = payload.build(kSetParameter);
    // "messa=%d" is deliberate: every SetParameter logs its frame's length,
    // also on a closed port, as the library's observable behaviour (held by
    // MagicSetParameterLog.LogsTheFrameLengthAlsoOnAClosedPort).
    tagwell::log_trace(ANDROID_LOG_ERROR, "messa=%d", frame_length);
    return write_frame(frame_length);
}

int MagicGetParameter(void) { return send_without_parameters(kGetParameter); }

int MagicSetContinuousCarrier(unsigned char on) { return send_byte(kSetContinuousCarrier, on_off(on)); }

int MagicSetTransmissionPower(int power) { return send_word(kSetTransmissionPower, power); }

int MagicGetTransmissionPower(void) { return send_without_parameters(kGetTransmissionPower); }

int MagicSetAutoFrequencyHopping(unsigned char on) { return send_byte(kSetAutoFrequencyHopping, on_off(on)); }

int MagicGetChannel(void) { return send_without_parameters(kGetChannel); }

int MagicSetChannel(unsigned char channel) { return send_byte(kSetChannel, channel); }

int MagicSetFrequency(unsigned char setting) { return send_byte(kSetFrequency, setting); }

int MagicSetQuery(int query) { return send_word(kSetQuery, query); }

int MagicQuery(void) { return send_without_parameters(kQuery); }

int MagicSetSelect(int parameter_length, unsigned char setting) {
    FixedPayload payload(parameter_length);
    payload.writer.byte(setting);
    return build_and_send(kSetSelect, payload);
}

int MagicStopMultiInventory(void) { return send_without_parameters(kStopMultiInventory); }

int MagicMultiInventory(int count) {
    FixedPayload payload(3);
    // The module wants the single inventory's code in front of the count.
    payload.writer.byte(kInventory).be16(bits_of(count));
    return build_and_send(kMultiInventory, payload);
}

int MagicInventory(void) { return send_without_parameters(kInventory); }

int MagicKill(int parameter_length, const unsigned char *password, int epc_length, const unsigned char *epc) {
    TagPayload payload(parameter_length);
    tag_access(payload, password, epc_length, epc);
    return build_and_send(kKill, payload);
}

int MagicLock(int parameter_length, const unsigned char *password, int epc_length, const unsigned char *epc,
              int lock_value) {
    TagPayload payload(parameter_length);
    tag_access(payload, password, epc_length, epc).be24(bits_of(lock_value));
    return build_and_send(kLock, payload);
}

int MagicWriteLableMemory(int parameter_length, const unsigned char *password, int epc_length, const unsigned char *epc,
                          unsigned char bank, int start, int n, const unsigned char *data) {
    TagPayload payload(parameter_length);
    tag_access(payload, password, epc_length, epc).byte(bank).be16(bits_of(start)).be16(bits_of(n)).copy(data, n);
    return build_and_send(kWriteLableMemory, payload);
}

int MagicReadLableMemory(int parameter_length, const unsigned char *password, int epc_length, const unsigned char *epc,
                         unsigned char bank, int start, int count) {
    TagPayload payload(parameter_length);
    tag_access(payload, password, epc_length, epc).byte(bank).be16(bits_of(start)).be16(bits_of(count));
    return build_and_send(kReadLableMemory, payload);
}

int MagicSelect(int parameter_length, unsigned char selection, int pointer, unsigned char mask_bits,
                unsigned char truncate, const unsigned char *mask) {
    TagPayload payload(parameter_length);
    // Only whole mask bytes go out, while the length field keeps the full bit count.
    payload.writer.byte(selection).be32(bits_of(pointer)).byte(mask_bits).byte(truncate).copy(mask, mask_bits / 8);
    return build_and_send(kSelect, payload);
}
