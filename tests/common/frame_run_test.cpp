// The run that tells a line of the other family: a table of byte streams
// (frames of one family back to back, the rest of a cut frame before them,
// the start of one after them, garbage, a broken checksum, the other
// family's frames) against the verdict for each family, each stream fed
// whole and a byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/frame_run.h"
#include "magic/codec.h"
#include "reader/codec.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::FrameRun;
using tagwell::sim::concat;
using tagwell::testing::Bytes;
using tagwell::testing::hex;

namespace {

const Bytes kReader = tagwell::sim::reader_frame(0xFF, 0x89, hex("1C 30 00 E2 80 68 94 00 00 50 12 34 56 78 9A D0"));
const Bytes kReaderEnd = tagwell::sim::reader_frame(0xFF, 0x89, hex("00 00 78 00 00 00 03"));
const Bytes kMagic = tagwell::sim::magic_frame(0x02, 0x22,
                                               hex("00 11 C8 30 00 E2 80 68 94 00 00 50 12 34 56 78 9A 12 34"));
const Bytes kMagicStatus = tagwell::sim::magic_reply(0xB7, hex("07 D0"));

Bytes tail(const Bytes &frame, std::size_t from) { return Bytes(frame.begin() + static_cast<long>(from), frame.end()); }
Bytes head(const Bytes &frame, std::size_t count) {
    return Bytes(frame.begin(), frame.begin() + static_cast<long>(count));
}
Bytes broken(Bytes frame) {
    frame[frame.size() - 3] ^= 0x01;
    return frame;
}

struct Case {
    const char *name;
    Bytes bytes;
    const char *family;
};

// Which family the bytes were whole frames of, as the record says: "reader", "Magic" or "".
std::string frames_of(const Bytes &bytes, bool bytewise) {
    FrameRun reader, magic;
    const auto feed = [&](const unsigned char *at, int count) {
        tagwell::follow(reader, tagwell::reader::kFrames, at, count);
        tagwell::follow(magic, tagwell::magic::kFrames, at, count);
    };
    if (bytewise) {
        for (unsigned char byte : bytes) feed(&byte, 1);
    } else {
        feed(bytes.data(), static_cast<int>(bytes.size()));
    }
    const bool is_reader = tagwell::only_frames_of(reader, tagwell::reader::kFrames, magic);
    const bool is_magic = tagwell::only_frames_of(magic, tagwell::magic::kFrames, reader);
    if (is_reader && is_magic) return "both";
    return is_reader ? "reader" : is_magic ? "Magic" : "";
}

TEST(FrameRun, TellsALineOfOneFamilysFramesFromEverythingElse) {
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"one reader frame", kReader, "reader"},
        {"a reader round", concat({kReader, kReader, kReaderEnd}), "reader"},
        {"the rest of a cut frame first", concat({tail(kReader, 7), kReader, kReaderEnd}), "reader"},
        {"the start of the next frame last", concat({kReader, head(kReader, 6)}), "reader"},
        {"Magic notifications", concat({kMagic, kMagic, kMagicStatus}), "Magic"},
        {"Magic, cut at both ends", concat({tail(kMagic, 9), kMagic, kMagic, head(kMagic, 3)}), "Magic"},
        {"a lone header", hex("A0"), ""},
        {"garbage", hex("00 11 22 33 44"), ""},
        {"a broken checksum", concat({kReader, broken(kReader)}), ""},
        {"a broken Magic frame alone", broken(kMagic), ""},
        {"garbage after frames", concat({kReader, hex("00 11")}), ""},
        {"a reader frame, then Magic frames", concat({kReader, kMagic, kMagic}), ""},
        {"a Magic frame, then reader frames", concat({kMagic, kReader, kReader}), ""},
    };
    for (const Case &c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? ", a byte at a time" : ", whole"));
            EXPECT_EQ(c.family, frames_of(c.bytes, bytewise));
        }
    }
}

} // namespace
