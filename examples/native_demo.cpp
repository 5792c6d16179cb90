// The native example: the library driving a simulated module on a simulated terminal.
//
// Runs under umockdev-wrapper. Opens the link to a reader module, asks for its
// firmware version, sets its output power, pulses its reset, closes; then
// opens the line to a Magic module and asks for its transmit power. Every
// frame that crosses the line and every power-control request is shown.
#include <tagwell/tagwell.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/line/frames.h"
#include "sim/line/terminal.h"

using tagwell::sim::Bytes;

namespace {

std::string hex(const unsigned char *bytes, std::size_t count) {
    std::string text;
    char piece[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
        text += piece;
    }
    return text;
}
std::string hex(const Bytes &bytes) { return hex(bytes.data(), bytes.size()); }

// A module that gathers whole frames and answers each from a table; it keeps
// what it received so the demo can show it.
class DemoModule : public tagwell::sim::Module {
public:
    using Answer = Bytes (*)(const Bytes &frame);
    DemoModule(std::size_t (*frame_length)(const Bytes &), Answer answer)
        : frame_length_(frame_length), answer_(answer) {}

    std::vector<Bytes> on_receive(const Bytes &received) override {
        std::vector<Bytes> replies;
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.insert(pending_.end(), received.begin(), received.end());
        std::size_t length;
        while ((length = frame_length_(pending_)) != 0 && pending_.size() >= length) {
            Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(length));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
            frames_.push_back(frame);
            Bytes reply = answer_(frame);
            if (!reply.empty()) replies.push_back(reply);
        }
        return replies;
    }
    std::vector<Bytes> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    std::size_t (*frame_length_)(const Bytes &);
    Answer answer_;
    std::mutex mutex_;
    Bytes pending_;
    std::vector<Bytes> frames_;
};

std::size_t reader_frame_length(const Bytes &bytes) { return bytes.size() >= 2 ? bytes[1] + 2u : 0; }
std::size_t magic_frame_length(const Bytes &bytes) {
    return bytes.size() >= 5 ? static_cast<std::size_t>(bytes[3] << 8 | bytes[4]) + 7 : 0;
}

Bytes reader_answer(const Bytes &frame) {
    if (frame[3] == 0x72) return tagwell::sim::reader_frame(frame[2], 0x72, {3, 1}); // firmware 3.1
    return tagwell::sim::reader_frame(frame[2], frame[3], {0x10});                   // a setting, done
}

Bytes magic_answer(const Bytes &frame) {
    if (frame[2] != 0xB7) return {};
    return tagwell::sim::magic_reply(0xB7, {0x07, 0xD0}); // 20 dBm in hundredths
}

const char *power_name(long argument) {
    switch (argument) {
    case IO_A_ON: return "IO_A_ON  line A on";
    case IO_A_OFF: return "IO_A_OFF line A off";
    case IO_B_OFF: return "IO_B_OFF line B off";
    case IO_B_ON: return "IO_B_ON  line B on";
    case IO_C_OFF: return "IO_C_OFF line C off";
    case IO_C_ON: return "IO_C_ON  line C on";
    default: return "?";
    }
}

class Show {
public:
    Show(tagwell::sim::Terminal &terminal, DemoModule &module) : terminal_(terminal), module_(&module) {}
    // Prints the power requests and frames that arrived since the last call.
    void news() {
        auto requests = terminal_.power_requests();
        for (; requests_seen_ < requests.size(); ++requests_seen_) {
            const auto &r = requests[requests_seen_];
            std::printf("    power control  ioctl(IO_SET, %ld)  %s\n", r.argument, power_name(r.argument));
        }
        auto frames = module_->frames();
        for (; frames_seen_ < frames.size(); ++frames_seen_)
            std::printf("    to the module  %s\n", hex(frames[frames_seen_]).c_str());
    }
    void rebind(DemoModule &module) {
        module_ = &module;
        frames_seen_ = 0;
    }

private:
    tagwell::sim::Terminal &terminal_;
    DemoModule *module_;
    std::size_t requests_seen_ = 0;
    std::size_t frames_seen_ = 0;
};

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tagwell::sim::Terminal terminal;
    DemoModule reader_module(reader_frame_length, reader_answer);
    DemoModule magic_module(magic_frame_length, magic_answer);
    terminal.attach(reader_module);
    Show show(terminal, reader_module);
    int failures = 0;
    auto check = [&failures](bool ok) {
        if (!ok) ++failures;
        return ok ? "" : "   <-- unexpected";
    };

    std::printf("A reader module on /dev/ttyMSM0 of a simulated terminal\n\n");
    int opened = openport("/dev/ttyMSM0");
    std::printf("openport(\"/dev/ttyMSM0\") = %d%s\n", opened, check(opened == 0));
    show.news();

    // Each reply is read before the frames are shown: once the module has
    // answered, it has surely recorded the frame it answered.
    int sent = GetFirmwareVersion(0x01);
    int got = readbuf(buf, 7);
    bool good = got == 7 && IsCheckSum(buf, 6);
    std::printf("GetFirmwareVersion(1) = %d\n", sent);
    show.news();
    std::printf("    from the module %s\n    firmware %d.%d, checksum %s%s\n",
                hex(buf, static_cast<std::size_t>(got)).c_str(), buf[4], buf[5], good ? "good" : "bad",
                check(sent == 5 && good));

    sent = SetOutputPower(0x01, 30);
    got = readbuf(buf, 6);
    good = got == 6 && IsCheckSum(buf, 5) && buf[4] == 0x10;
    std::printf("SetOutputPower(1, 30) = %d\n", sent);
    show.news();
    std::printf("    from the module %s  (status 10: done)%s\n", hex(buf, static_cast<std::size_t>(got)).c_str(),
                check(sent == 6 && good));

    std::fflush(stdout);
    std::printf("Reset() = %d\n", Reset());
    show.news();
    std::printf("closeport() = %d\n", closeport());
    show.news();
    terminal.detach();

    std::printf("\nA Magic module on the same line\n\n");
    terminal.attach(magic_module);
    show.rebind(magic_module);
    opened = openportserial("/dev/ttyMSM2", TAGWELL_RATE_115200);
    std::printf("openportserial(\"/dev/ttyMSM2\", B115200) = %d  (the first tty of the terminal's list)%s\n", opened,
                check(opened == 0));
    sent = MagicGetTransmissionPower();
    got = readbuf(Magicbuf, 9);
    good = got == 9 && MagicIsCheckSum(Magicbuf, 7);
    std::printf("MagicGetTransmissionPower() = %d\n", sent);
    show.news();
    std::printf("    from the module %s\n    transmit power %.2f dBm%s\n",
                hex(Magicbuf, static_cast<std::size_t>(got)).c_str(), (Magicbuf[5] << 8 | Magicbuf[6]) / 100.0,
                check(sent == 7 && good));
    std::printf("closeport() = %d\n", closeport());
    show.news();
    terminal.detach();

    std::printf("\n%s\n", failures == 0 ? "Every exchange went as expected." : "Some exchanges went wrong.");
    return failures == 0 ? 0 : 1;
}
