// tagwell: a quick look at a module on the terminal's tty or any serial
// port, without writing a program. It links the library's objects, so it
// asks with the library's senders, waits and verdicts.
#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/outcome.h>
#include <tagwell/reader.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "cli/exit_codes.h"
#include "cli/options.h"
#include "common/verdict.h"
#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "link/outcome.h"
#include "magic/codec.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"
#include "reader/codec.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"

namespace {

using namespace tagwell::cli;
using tagwell::Verdict;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<unsigned char>;

volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

std::string hex(const unsigned char *bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char *family_name(Family family) { return family == Family::reader ? "reader" : "magic"; }

// ---- Why an open or an exchange failed, as an exit status ----

Exit open_exit(int kind) {
    switch (kind) {
    case TAGWELL_OUTCOME_NO_SUCH_TTY: return kNoSuchTty;
    case TAGWELL_OUTCOME_PERMISSION_DENIED: return kPermission;
    case TAGWELL_OUTCOME_LINE_BUSY: return kLineBusy;
    case TAGWELL_OUTCOME_NO_POWER_CONTROL: return kNoPowerControl;
    case TAGWELL_OUTCOME_BAD_ARGUMENT: return kUsage;
    default: return kLineFailed;
    }
}

const char *open_reason(int kind) {
    switch (kind) {
    case TAGWELL_OUTCOME_NO_SUCH_TTY: return "no such tty";
    case TAGWELL_OUTCOME_PERMISSION_DENIED: return "permission denied";
    case TAGWELL_OUTCOME_LINE_BUSY: return "the line is busy: another process holds it";
    case TAGWELL_OUTCOME_NO_POWER_CONTROL: return "no power-control device opens (try --no-power-control)";
    case TAGWELL_OUTCOME_BAD_ARGUMENT: return "the line takes no such rate";
    default: return "the tty would not open as a serial line";
    }
}

Exit report_open_failure(const Options &options) {
    tagwell_outcome outcome{};
    const int kind = tagwell_last_outcome(&outcome);
    std::fprintf(stderr, "tagwell: %s: %s", options.tty.c_str(), open_reason(kind));
    if (outcome.error != 0 && kind != TAGWELL_OUTCOME_LINE_BUSY)
        std::fprintf(stderr, " (%s)", std::strerror(outcome.error));
    std::fputc('\n', stderr);
    return open_exit(kind);
}

// Whether the line hung up or failed: a hung-up tty reads nothing, at once.
bool line_gone() {
    if (g_port < 0) return true;
    pollfd line{g_port, POLLIN, 0};
    return poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// No answer came: silence, bytes that answer nothing, or a line that failed.
// The outcome record says which where the wait records it; otherwise the
// frames the wait held for other readers show that bytes came.
Exit unanswered() {
    switch (tagwell_last_outcome(nullptr)) {
    case TAGWELL_OUTCOME_LINE_FAILED:
    case TAGWELL_OUTCOME_NOT_OPEN: return kLineFailed;
    case TAGWELL_OUTCOME_BAD_CHECKSUM:
    case TAGWELL_OUTCOME_OTHER_FRAMES:
    case TAGWELL_OUTCOME_WRONG_FORM: return kBadAnswer;
    case TAGWELL_OUTCOME_ERROR_FRAME: return kRefused;
    case TAGWELL_OUTCOME_NO_ANSWER: return line_gone() ? kLineFailed : kNoAnswer;
    default: break;
    }
    if (line_gone()) return kLineFailed;
    return tagwell::held::empty() ? kNoAnswer : kBadAnswer;
}

Exit verdict_exit(Verdict verdict) {
    switch (verdict) {
    case Verdict::ok: return kOk;
    case Verdict::error_frame: return kRefused;
    case Verdict::bad_checksum:
    case Verdict::wrong_frame: return kBadAnswer;
    case Verdict::incomplete: break;
    }
    return unanswered();
}

const char *exit_text(Exit exit) {
    switch (exit) {
    case kNoAnswer: return "no answer";
    case kBadAnswer: return "no good answer (damaged, in the wrong form, or other frames only)";
    case kRefused: return "the module answered with an error";
    case kLineFailed: return "the line failed";
    default: return "failed";
    }
}

Exit complain(const char *what, Exit exit) {
    if (exit != kOk) std::fprintf(stderr, "tagwell: %s: %s\n", what, exit_text(exit));
    return exit;
}

// ---- One exchange: the request, the family's wait, its verdict ----

struct Reply {
    Exit exit = kOk;
    int length = 0;
};

// Before a request: the record and the held frames then say what this
// exchange met.
void begin_exchange() {
    tagwell::outcome::begin();
    tagwell::held::clear();
}

using tagwell::answer_of;
using tagwell::answers_from;

// The answer of the request's command, one of the lengths it takes (the
// reader family's six-byte error answer comes back too, as the family's
// verdict takes it: the callers tell it by its length).
Reply reader_reply(unsigned char command, std::uint64_t lengths, int sent) {
    if (sent <= 0) return {line_gone() ? kLineFailed : kBadAnswer, 0};
    Reply reply;
    reply.length = tagwell::reader::answer_length({command, lengths});
    reply.exit = verdict_exit(tagwell::reader::judge_frame(buf, reply.length, command));
    return reply;
}

Reply magic_reply(unsigned char command, std::uint64_t lengths, int sent) {
    if (sent <= 0) return {line_gone() ? kLineFailed : kBadAnswer, 0};
    Reply reply;
    reply.length = tagwell::magic::answer_length({command, lengths});
    reply.exit = verdict_exit(tagwell::magic::judge_frame(Magicbuf, reply.length, command));
    return reply;
}

// A reader answer of one status byte where a longer one was asked for is the
// module's error answer.
constexpr int kReaderStatusLength = 6;
constexpr unsigned char kReaderSuccess = 0x10;
constexpr unsigned char kReaderNoTag = 0x36;
constexpr unsigned char kMagicNoTag = 0x15;
constexpr unsigned char kMagicError = 0xFF;
// A tag operation's answer carries the tag's EPC and data: any length from
// the shortest frame with a PC to the reply buffer's size.
constexpr std::uint64_t kTagAnswers = answers_from(8, READER_FRAME_MAX);

Exit reader_refused(const char *what, unsigned char code) {
    std::fprintf(stderr, "tagwell: %s: the module answers error 0x%02X%s\n", what, code,
                 code == kReaderNoTag ? " (no tag)" : "");
    return kRefused;
}

Exit magic_refused(const char *what) {
    const unsigned char code = Magicbuf[5];
    std::fprintf(stderr, "tagwell: %s: the module answers error 0x%02X%s\n", what, code,
                 code == kMagicNoTag ? " (no tag)" : "");
    return kRefused;
}

// ---- Frames that no call takes: inventory notifications ----

// The next whole, intact frame of the family within bound: what the waits
// held first, then the line, split as the library's wait splits it. Runs of
// bytes that start no frame, and frames that do not verify (counted), are
// passed over. Returns its length; 0 when none came in time; -1 when the
// line failed.
class FrameSource {
public:
    explicit FrameSource(const tagwell::FrameTraits &family) : family_(family) {}

    int next(unsigned char *into, int size, milliseconds bound) {
        const auto end = Clock::now() + bound;
        for (;;) {
            const long left = static_cast<long>(std::chrono::duration_cast<milliseconds>(end - Clock::now()).count());
            const int got = tagwell::next_held(family_, into, size, left > 0 ? left : 0);
            if (got < 0) return -1;
            if (got > 0 && into[0] == family_.header && family_.frame_length(into) == got) {
                if (family_.verifies(into, got)) return got;
                ++damaged_;
            } else if (got > 0) {
                ++stray_;
            }
            if (got == 0 && left <= 0) return 0;
        }
    }

    // Frames that came damaged, and runs of bytes that started none.
    int damaged() const { return damaged_; }
    int stray() const { return stray_; }

private:
    const tagwell::FrameTraits &family_;
    int damaged_ = 0;
    int stray_ = 0;
};

// ---- Inventory ----

struct Seen {
    std::string epc;
    std::string pc;
    int best_rssi = 0;
    long count = 0;
    bool changed = false;
};

class Tally {
public:
    void add(const std::string &epc, const std::string &pc, int rssi) {
        for (Seen &seen : tags_) {
            if (seen.epc != epc) continue;
            ++seen.count;
            seen.best_rssi = std::max(seen.best_rssi, rssi);
            seen.changed = true;
            return;
        }
        tags_.push_back(Seen{epc, pc, rssi, 1, true});
    }
    std::vector<Seen> &tags() { return tags_; }

private:
    std::vector<Seen> tags_;
};

struct Round {
    Exit exit = kOk;
    int tags = 0;
};

int reader_dbm(unsigned char raw) { return raw >= 0x80 ? raw - 256 : raw - 129; }

constexpr unsigned char kInventoryReal = 0x89;

// A0 len address 89 freqAnt pc(2) epc(n) rssi checksum.
void add_reader_tag(const unsigned char *frame, int length, Tally &tally, Round &round) {
    constexpr int kShortestTag = 11; // a one-word EPC
    if (frame[3] != kInventoryReal || length < kShortestTag) return;
    const int epc_length = length - 9;
    tally.add(hex(frame + 7, epc_length), hex(frame + 5, 2), reader_dbm(frame[7 + epc_length]));
    ++round.tags;
}

void take_held_tags(FrameSource &source, Tally &tally, Round &round) {
    unsigned char frame[tagwell::held::kLongestEntry];
    for (int length; (length = source.next(frame, sizeof frame, milliseconds(0))) > 0;)
        add_reader_tag(frame, length, tally, round);
}

// Real-time inventory (89): a frame per tag, then the round's summary, or a
// status in its place. The first is the request's answer; a summary found
// behind a stray header byte comes first, and the tag frames before it are
// held: they are taken from there. The frames after the first answer no
// request of their own, and may have come in the same read as it: they are
// taken as held frames and then from the line, each within the reply's bound.
Round reader_round(const Options &options, FrameSource &source, Tally &tally) {
    constexpr int kSummaryLength = 12;
    // A module that never ends its round is given up after this many frames.
    constexpr int kMostFrames = 4096;
    constexpr milliseconds kFrameBound(400);
    Round round;
    begin_exchange();
    if (InventoryReal12(static_cast<unsigned char>(options.address), 1) <= 0) return {kLineFailed, 0};
    const Reply reply = reader_reply(kInventoryReal, answer_of(kSummaryLength), 1);
    if (reply.exit != kOk) return {reply.exit, 0};
    if (reply.length == kSummaryLength) {
        take_held_tags(source, tally, round);
        return round;
    }
    if (reply.length == kReaderStatusLength) {
        take_held_tags(source, tally, round);
        if (buf[4] == kReaderNoTag || buf[4] == kReaderSuccess) return round;
        return {reader_refused("inventory", buf[4]), round.tags};
    }
    add_reader_tag(buf, reply.length, tally, round);
    unsigned char frame[tagwell::held::kLongestEntry];
    for (int frames = 1; frames < kMostFrames; ++frames) {
        const int length = source.next(frame, sizeof frame, kFrameBound);
        // Tags that came whole count, whatever became of the summary.
        if (length <= 0) return round;
        if (frame[3] != kInventoryReal) continue;
        if (length == kSummaryLength) return round;
        if (length == kReaderStatusLength) {
            if (frame[4] == kReaderNoTag || frame[4] == kReaderSuccess) return round;
            return {reader_refused("inventory", frame[4]), round.tags};
        }
        add_reader_tag(frame, length, tally, round);
    }
    return round;
}

// Single inventory (22): a notification per tag, back to back; the round
// ends at the quiet after them, or with the no-tag error.
Round magic_round(FrameSource &source, Tally &tally) {
    constexpr unsigned char kNotification = 0x02;
    constexpr unsigned char kAnswer = 0x01;
    constexpr unsigned char kInventory = 0x22;
    constexpr milliseconds kFirstBound(2000);
    constexpr milliseconds kQuietAfterTags(200);
    Round round;
    begin_exchange();
    if (MagicInventory() <= 0) return {kLineFailed, 0};
    const int passed_over = source.damaged() + source.stray();
    bool heard = false;
    for (;;) {
        unsigned char frame[tagwell::held::kLongestEntry];
        const int length = source.next(frame, sizeof frame, round.tags > 0 ? kQuietAfterTags : kFirstBound);
        if (length < 0) return {kLineFailed, round.tags};
        if (length == 0) {
            if (round.tags == 0)
                round.exit = heard || source.damaged() + source.stray() > passed_over ? kBadAnswer : kNoAnswer;
            return round;
        }
        heard = true;
        if (frame[1] == kAnswer && frame[2] == kMagicError) {
            if (round.tags > 0) continue; // an error of the round's end
            if (frame[5] == kMagicNoTag) return round;
            Magicbuf[5] = frame[5];
            return {magic_refused("inventory"), 0};
        }
        if (frame[1] != kNotification || frame[2] != kInventory || length < 12) continue;
        const int epc_length = length - 12;
        tally.add(hex(frame + 8, epc_length), hex(frame + 6, 2), static_cast<signed char>(frame[5]));
        ++round.tags;
    }
}

void print_tag(const Seen &tag, bool json) {
    if (json)
        std::printf("{\"epc\":\"%s\",\"rssi_dbm\":%d,\"count\":%ld,\"pc\":\"%s\"}\n", tag.epc.c_str(), tag.best_rssi,
                    tag.count, tag.pc.c_str());
    else
        std::printf("%-32s %6ld %5d dBm\n", tag.epc.c_str(), tag.count, tag.best_rssi);
}

void print_table(Tally &tally, bool json, bool redraw) {
    if (redraw) std::fputs("\x1b[H\x1b[J", stdout);
    if (!json) {
        if (tally.tags().empty()) {
            if (isatty(STDOUT_FILENO)) std::puts("no tags");
        } else {
            std::printf("%-32s %6s %9s\n", "EPC", "COUNT", "BEST RSSI");
        }
    }
    for (const Seen &tag : tally.tags()) print_tag(tag, json);
    std::fflush(stdout);
}

Exit inventory(const Options &options, Family family) {
    FrameSource source(family == Family::reader ? tagwell::reader::kFrames : tagwell::magic::kFrames);
    Tally tally;
    const bool live = options.watch && !options.json && isatty(STDOUT_FILENO);
    const auto end = Clock::now() +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    Exit exit = kOk;
    for (int rounds = 0;; ++rounds) {
        const Round round = family == Family::reader ? reader_round(options, source, tally)
                                                     : magic_round(source, tally);
        if (round.exit != kOk) {
            exit = round.exit;
            break;
        }
        if (options.watch && options.json) {
            for (Seen &tag : tally.tags()) {
                if (tag.changed) print_tag(tag, true);
                tag.changed = false;
            }
            std::fflush(stdout);
        } else if (live) {
            print_table(tally, false, true);
        }
        if (g_interrupted) break;
        const bool timed = options.seconds > 0;
        if (!options.watch && !timed) break;
        if (timed && Clock::now() >= end) break;
    }
    if (!(options.watch && options.json)) print_table(tally, options.json, live);
    return complain("inventory", exit);
}

// ---- info ----

struct Field {
    std::string name;
    std::string text; // as printed
    std::string json; // the JSON value
};

void print_fields(const std::vector<Field> &fields, bool json) {
    if (json) {
        std::string line = "{";
        for (const Field &field : fields) line += (line.size() > 1 ? "," : "") + quoted(field.name) + ":" + field.json;
        std::printf("%s}\n", line.c_str());
        return;
    }
    for (const Field &field : fields) std::printf("%-13s %s\n", field.name.c_str(), field.text.c_str());
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A reader answer of the wrong length: the module's error answer (six
// bytes), or a form this command does not know.
Exit refused_or_bad(const char *what, int length) {
    if (length == kReaderStatusLength) return reader_refused(what, buf[4]);
    return complain(what, kBadAnswer);
}

Exit reader_info(const Options &options, std::vector<Field> &fields) {
    const auto address = static_cast<unsigned char>(options.address);
    Exit first = kOk;
    auto note = [&](Exit exit) {
        if (first == kOk) first = exit;
    };
    begin_exchange();
    Reply reply = reader_reply(0x72, answer_of(7), GetFirmwareVersion(address));
    if (reply.exit == kOk && reply.length == 7) {
        const std::string version = std::to_string(buf[4]) + "." + std::to_string(buf[5]);
        fields.push_back({"firmware", version, quoted(version)});
    } else {
        note(reply.exit == kOk ? refused_or_bad("firmware version", reply.length)
                               : complain("firmware version", reply.exit));
    }
    begin_exchange();
    reply = reader_reply(0x77, answer_of(6), GetOutputPower(address));
    if (reply.exit == kOk && reply.length == 6)
        fields.push_back({"power_dbm", std::to_string(buf[4]) + " dBm", std::to_string(buf[4])});
    else
        note(reply.exit == kOk ? kBadAnswer : complain("output power", reply.exit));
    begin_exchange();
    reply = reader_reply(0x79, answer_of(8) | answer_of(11), GetFrequencyRegion12(address));
    if (reply.exit == kOk && reply.length == 8) {
        fields.push_back({"region", std::to_string(buf[4]), std::to_string(buf[4])});
        fields.push_back({"channels", std::to_string(buf[5]) + " to " + std::to_string(buf[6]),
                          "[" + std::to_string(buf[5]) + "," + std::to_string(buf[6]) + "]"});
    } else if (reply.exit == kOk && reply.length == 11) {
        const long start_khz = static_cast<long>(buf[7]) << 16 | buf[8] << 8 | buf[9];
        fields.push_back({"region", "4 (user-defined)", "4"});
        fields.push_back({"plan",
                          std::to_string(buf[6]) + " channels from " + std::to_string(start_khz) + " kHz, " +
                              std::to_string(buf[5] * 10) + " kHz apart",
                          "{\"start_khz\":" + std::to_string(start_khz) + ",\"spacing_khz\":" +
                              std::to_string(buf[5] * 10) + ",\"channels\":" + std::to_string(buf[6]) + "}"});
    } else {
        note(reply.exit == kOk ? refused_or_bad("frequency region", reply.length)
                               : complain("frequency region", reply.exit));
    }
    begin_exchange();
    reply = reader_reply(0x7B, answer_of(7), GetReaderTemperature(address));
    if (reply.exit == kOk && reply.length == 7) {
        const int degrees = buf[4] == 0 ? -static_cast<int>(buf[5]) : buf[5];
        fields.push_back({"temperature", std::to_string(degrees) + " C", std::to_string(degrees)});
    } else {
        note(reply.exit == kOk ? refused_or_bad("temperature", reply.length) : complain("temperature", reply.exit));
    }
    return first;
}

Exit magic_info(std::vector<Field> &fields) {
    Exit first = kOk;
    auto note = [&](Exit exit) {
        if (first == kOk) first = exit;
    };
    begin_exchange();
    Reply reply = magic_reply(0xB7, answer_of(9), MagicGetTransmissionPower());
    const int power = tagwell::magic::transmission_power_of(Magicbuf, reply.length);
    if (reply.exit == kOk && power != RESULT_FAIL)
        fields.push_back({"power_dbm", number_text(power / 100.0) + " dBm", number_text(power / 100.0)});
    else
        note(reply.exit == kOk ? kBadAnswer : complain("transmit power", reply.exit));
    begin_exchange();
    reply = magic_reply(0xAA, answer_of(8), MagicGetChannel());
    if (reply.exit == kOk && reply.length == 8)
        fields.push_back({"channel", std::to_string(Magicbuf[5]), std::to_string(Magicbuf[5])});
    else
        note(reply.exit == kOk ? kBadAnswer : complain("channel", reply.exit));
    begin_exchange();
    reply = magic_reply(0x0D, answer_of(9), MagicQuery());
    if (reply.exit == kOk && reply.length == 9)
        fields.push_back({"query", hex(Magicbuf + 5, 2), quoted(hex(Magicbuf + 5, 2))});
    else
        note(reply.exit == kOk ? kBadAnswer : complain("query", reply.exit));
    begin_exchange();
    reply = magic_reply(0xF1, answer_of(11), MagicGetParameter());
    if (reply.exit == kOk && reply.length == 11)
        fields.push_back({"parameter", hex(Magicbuf + 5, 4), quoted(hex(Magicbuf + 5, 4))});
    else
        note(reply.exit == kOk ? kBadAnswer : complain("parameter", reply.exit));
    return first;
}

Exit info(const Options &options, Family family) {
    std::vector<Field> fields = {{"tty", options.tty, quoted(options.tty)},
                                 {"rate", std::to_string(options.rate), std::to_string(options.rate)},
                                 {"family", family_name(family), quoted(family_name(family))}};
    if (family == Family::reader)
        fields.push_back({"address", std::to_string(options.address), std::to_string(options.address)});
    const Exit exit = family == Family::reader ? reader_info(options, fields) : magic_info(fields);
    print_fields(fields, options.json);
    return exit;
}

// ---- read / write ----

const char *bank_name(int bank) {
    const char *const names[] = {"reserved", "epc", "tid", "user"};
    return names[bank & 3];
}

Exit read_memory(const Options &options, Family family) {
    Bytes password;
    Bytes epc;
    hex_bytes(options.password, password);
    hex_bytes(options.epc, epc);
    std::string tag_epc;
    std::string data;
    begin_exchange();
    if (family == Family::reader) {
        const Reply reply = reader_reply(0x81, kTagAnswers,
                                         ReadTag12(static_cast<unsigned char>(options.address),
                                                   static_cast<unsigned char>(options.bank),
                                                   static_cast<unsigned char>(options.word),
                                                   static_cast<unsigned char>(options.words), password.data()));
        if (reply.exit != kOk) return complain("read", reply.exit);
        if (reply.length == kReaderStatusLength) return reader_refused("read", buf[4]);
        const int data_length = buf[6];
        // The answer gives the words read; the data field counts bytes.
        const int read_length = 2 * buf[reply.length - 4];
        const int epc_length = data_length - 4 - read_length;
        if (data_length + 11 != reply.length || epc_length < 0) return complain("read", kBadAnswer);
        tag_epc = hex(buf + 9, epc_length);
        data = hex(buf + 11 + epc_length, read_length);
    } else {
        const int epc_length = static_cast<int>(epc.size());
        const Reply reply = magic_reply(0x39, kTagAnswers,
                                        MagicReadLableMemory(epc_length + 11, password.data(), epc_length, epc.data(),
                                                             static_cast<unsigned char>(options.bank), options.word,
                                                             options.words));
        if (reply.exit == kRefused) return magic_refused("read");
        if (reply.exit != kOk) return complain("read", reply.exit);
        const int parameters = Magicbuf[3] << 8 | Magicbuf[4];
        const int pc_length = Magicbuf[5];
        if (pc_length < 2 || pc_length + 1 > parameters) return complain("read", kBadAnswer);
        tag_epc = hex(Magicbuf + 8, pc_length - 2);
        data = hex(Magicbuf + 6 + pc_length, parameters - 1 - pc_length);
    }
    if (options.json)
        std::printf("{\"epc\":\"%s\",\"bank\":\"%s\",\"word\":%d,\"data\":\"%s\"}\n", tag_epc.c_str(),
                    bank_name(options.bank), options.word, data.c_str());
    else
        std::printf("epc   %s\n%-5s %s\n", tag_epc.c_str(), bank_name(options.bank), data.c_str());
    return kOk;
}

Exit write_memory(const Options &options, Family family) {
    Bytes password;
    Bytes epc;
    Bytes data;
    hex_bytes(options.password, password);
    hex_bytes(options.epc, epc);
    hex_bytes(options.data, data);
    const int n = static_cast<int>(data.size());
    std::string tag_epc;
    begin_exchange();
    if (family == Family::reader) {
        const Reply reply = reader_reply(0x82, kTagAnswers,
                                         WriteTag12(static_cast<unsigned char>(options.address), password.data(),
                                                    static_cast<unsigned char>(options.bank),
                                                    static_cast<unsigned char>(options.word),
                                                    static_cast<unsigned char>(n / 2), data.data(), n));
        if (reply.exit != kOk) return complain("write", reply.exit);
        if (reply.length == kReaderStatusLength) return reader_refused("write", buf[4]);
        const int epc_length = buf[6] - 4;
        if (epc_length < 0 || buf[6] + 11 != reply.length) return complain("write", kBadAnswer);
        const unsigned char error = buf[reply.length - 4];
        if (error != kReaderSuccess) return reader_refused("write", error);
        tag_epc = hex(buf + 9, epc_length);
    } else {
        const int epc_length = static_cast<int>(epc.size());
        const Reply reply = magic_reply(0x49, kTagAnswers,
                                        MagicWriteLableMemory(epc_length + n + 11, password.data(), epc_length,
                                                              epc.data(), static_cast<unsigned char>(options.bank),
                                                              options.word, n, data.data()));
        if (reply.exit == kRefused) return magic_refused("write");
        if (reply.exit != kOk) return complain("write", reply.exit);
        const int pc_length = Magicbuf[5];
        if (pc_length < 2 || pc_length + 6 > reply.length) return complain("write", kBadAnswer);
        tag_epc = hex(Magicbuf + 8, pc_length - 2);
    }
    if (options.json)
        std::printf("{\"epc\":\"%s\",\"bank\":\"%s\",\"word\":%d,\"written_words\":%d}\n", tag_epc.c_str(),
                    bank_name(options.bank), options.word, n / 2);
    else
        std::printf("wrote %d word%s into %s of %s\n", n / 2, n == 2 ? "" : "s", bank_name(options.bank),
                    tag_epc.c_str());
    return kOk;
}

// ---- power ----

Exit power(const Options &options, Family family) {
    const auto address = static_cast<unsigned char>(options.address);
    double dbm = options.dbm;
    begin_exchange();
    if (family == Family::reader) {
        if (options.dbm >= 0) {
            const Reply reply = reader_reply(0x76, answer_of(6),
                                             SetOutputPower(address, static_cast<unsigned char>(options.dbm)));
            if (reply.exit != kOk) return complain("power", reply.exit);
            if (reply.length != kReaderStatusLength) return complain("power", kBadAnswer);
            if (buf[4] != kReaderSuccess) return reader_refused("power", buf[4]);
        } else {
            const Reply reply = reader_reply(0x77, answer_of(6), GetOutputPower(address));
            if (reply.exit != kOk) return complain("power", reply.exit);
            if (reply.length != kReaderStatusLength) return complain("power", kBadAnswer);
            dbm = buf[4];
        }
    } else {
        constexpr int kMagicMaxDbm = 30;
        if (options.dbm > kMagicMaxDbm) {
            std::fprintf(stderr, "tagwell: power: the Magic family takes 0 to %d dBm\n", kMagicMaxDbm);
            return kUsage;
        }
        if (options.dbm >= 0) {
            const Reply reply = magic_reply(0xB6, answer_of(8), MagicSetTransmissionPower(options.dbm * 100));
            if (reply.exit == kRefused) return magic_refused("power");
            if (reply.exit != kOk) return complain("power", reply.exit);
            if (reply.length != 8) return complain("power", kBadAnswer);
            if (Magicbuf[5] != 0) return magic_refused("power");
        } else {
            const Reply reply = magic_reply(0xB7, answer_of(9), MagicGetTransmissionPower());
            if (reply.exit == kRefused) return magic_refused("power");
            if (reply.exit != kOk) return complain("power", reply.exit);
            const int hundredths = tagwell::magic::transmission_power_of(Magicbuf, reply.length);
            if (hundredths == RESULT_FAIL) return complain("power", kBadAnswer);
            dbm = hundredths / 100.0;
        }
    }
    if (options.json)
        std::printf("{\"power_dbm\":%s}\n", number_text(dbm).c_str());
    else
        std::printf("%s dBm\n", number_text(dbm).c_str());
    return kOk;
}

// ---- detect, and the line's opening ----

Exit detect_family(const Options &options, Family &family) {
    const int found = tagwell_detect(options.tty.c_str(), options.rate);
    if (found < 0) return report_open_failure(options);
    if (found == TAGWELL_DETECT_NONE) {
        const Exit exit = tagwell_last_outcome(nullptr) == TAGWELL_OUTCOME_NO_ANSWER ? kNoAnswer : kBadAnswer;
        std::fprintf(stderr, "tagwell: %s: no module of either family answers at %d bit/s\n", options.tty.c_str(),
                     options.rate);
        return exit;
    }
    family = found == TAGWELL_DETECT_READER ? Family::reader : Family::magic;
    return kOk;
}

Exit detect(const Options &options) {
    Family family = Family::unknown;
    const Exit exit = detect_family(options, family);
    if (exit != kOk && exit != kNoAnswer && exit != kBadAnswer) return exit;
    const char *name = exit == kOk ? family_name(family) : "none";
    if (options.json)
        std::printf("{\"tty\":%s,\"rate\":%d,\"family\":\"%s\"}\n", quoted(options.tty).c_str(), options.rate, name);
    else
        std::printf("%s\n", name);
    return exit;
}

Exit run(const Options &options) {
    if (!options.capture_file.empty()) setenv("TAGWELL_CAPTURE", options.capture_file.c_str(), 1);
    if (options.command == Command::detect) return detect(options);
    Family family = options.family;
    bool powered = false;
    if (family == Family::unknown) {
        // A module that needs the power control to answer gets it before the
        // questions: the line is opened powered, then handed to the detection
        // with the power left on, and closeport switches it off at the end.
        if (takes_power_control(options, Family::reader)) {
            if (tagwell_open_line(options.tty.c_str(), options.rate, TAGWELL_LINE_POWER_CONTROL) != TAGWELL_LINE_OPENED)
                return report_open_failure(options);
            closeserial();
            powered = true;
        }
        const Exit exit = detect_family(options, family);
        if (exit != kOk) {
            closeport();
            return exit;
        }
    }
    const int flags = !powered && takes_power_control(options, family) ? TAGWELL_LINE_POWER_CONTROL : 0;
    if (tagwell_open_line(options.tty.c_str(), options.rate, flags) != TAGWELL_LINE_OPENED) {
        const Exit exit = report_open_failure(options);
        closeport();
        return exit;
    }
    // What an earlier session left in the tty answers nothing of this one.
    Cleantemp();
    Exit exit = kOk;
    switch (options.command) {
    case Command::info: exit = info(options, family); break;
    case Command::inventory: exit = inventory(options, family); break;
    case Command::read: exit = read_memory(options, family); break;
    case Command::write: exit = write_memory(options, family); break;
    case Command::power: exit = power(options, family); break;
    default: break;
    }
    closeport();
    return exit;
}

} // namespace

int main(int argc, char **argv) {
    const Parsed parsed = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
        std::fputs(usage(parsed.options.command), stdout);
        return kOk;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tagwell: %s\n(tagwell --help shows the commands and options)\n", parsed.error.c_str());
        return kUsage;
    }
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    return run(parsed.options);
}
