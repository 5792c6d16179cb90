// What answers on a line (include/tagwell/line.h): each family is asked with
// a command that changes nothing and uses no RF, and a module is taken for
// the family whose frame answers, even as an error answer, since only a
// module of that family frames it so.
#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/outcome.h>
#include <tagwell/reader.h>

#include <termios.h>

#include "common/verdict.h"
#include "link/capture.h"
#include "link/held_frames.h"
#include "link/outcome.h"
#include "magic/codec.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"
#include "reader/codec.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"

namespace {

// Every reader module answers the broadcast address.
constexpr unsigned char kBroadcast = 0xFF;
constexpr unsigned char kReaderFirmwareVersion = 0x72;
constexpr unsigned char kMagicTransmissionPower = 0xB7;
// A0 05 address 72 major minor checksum; BB 01 B7 00 02 power(2) sum 7E.
constexpr int kFirmwareVersionAnswer = 7;
constexpr int kTransmissionPowerAnswer = 9;

bool reader_answers() {
    GetFirmwareVersion(kBroadcast);
    const int got = tagwell::reader::answer_length(
        {kReaderFirmwareVersion, tagwell::answer_of(kFirmwareVersionAnswer)});
    return tagwell::reader::judge_frame(buf, got, kReaderFirmwareVersion) == tagwell::Verdict::ok;
}

bool magic_answers() {
    MagicGetTransmissionPower();
    const int got = tagwell::magic::answer_length(
        {kMagicTransmissionPower, tagwell::answer_of(kTransmissionPowerAnswer)});
    const tagwell::Verdict verdict = tagwell::magic::judge_frame(Magicbuf, got, kMagicTransmissionPower);
    return verdict == tagwell::Verdict::ok || verdict == tagwell::Verdict::error_frame;
}

} // namespace

extern "C" TAGWELL_API int tagwell_detect(const char *path, int rate) {
    tagwell::capture::FlushAtEnd capture;
    if (g_port >= 0) {
        tagwell::outcome::begin();
        tagwell::outcome::set(TAGWELL_OUTCOME_LINE_BUSY);
        return TAGWELL_LINE_NOT_OPENED;
    }
    const int opened = tagwell_open_line(path, rate, 0);
    if (opened != TAGWELL_LINE_OPENED) return opened;
    // From here the record says what the questions met.
    tagwell::outcome::begin();
    int found = TAGWELL_DETECT_NONE;
    if (reader_answers()) {
        found = TAGWELL_DETECT_READER;
    } else {
        // Whatever a module of the other family made of the reader frame
        // (a Magic module may frame an error for it) is not the Magic answer.
        tagwell::held::clear();
        tcflush(g_port, TCIFLUSH);
        if (magic_answers()) found = TAGWELL_DETECT_MAGIC;
    }
    const bool heard = !tagwell::held::empty();
    closeserial();
    tagwell::capture::stop();
    if (found != TAGWELL_DETECT_NONE)
        tagwell::outcome::set(TAGWELL_OUTCOME_ANSWERED);
    else if (tagwell::outcome::current().kind <= TAGWELL_OUTCOME_SENT)
        tagwell::outcome::set(heard ? TAGWELL_OUTCOME_OTHER_FRAMES : TAGWELL_OUTCOME_NO_ANSWER);
    return found;
}
