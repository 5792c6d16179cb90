// tagwell-sim's parts that decide alone: the command line, the tag file and
// the trace's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sim/line/frames.h"
#include "sim/tool/capture.h"
#include "sim/tool/modules.h"
#include "sim/tool/options.h"
#include "sim/tool/replay.h"
#include "sim/tool/tag_file.h"
#include "sim/tool/trace.h"
#include "tests/support/command_line.h"
#include "tests/support/support.h"

using namespace tagwell::sim;
using namespace tagwell::sim::tool;
using tagwell::testing::hex;
using tagwell::testing::to_hex;
using tagwell::testing::words;

namespace {

struct BadLine {
    std::string arguments;
    std::string error; // a part of the message
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadLine; without it a failing row would be shown as raw bytes.
void PrintTo(const BadLine &row, std::ostream *out) { *out << row.arguments; }

class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
    // Only the message is looked at. A line that is wrongly accepted leaves the error empty, and
    // since no row expects an empty text, the search then fails the test.
    const Parsed parsed = parse_options(words(GetParam().arguments));
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCommandLine,
    ::testing::Values(BadLine{"-- prog", "--module reader or --module magic is needed"},
                      BadLine{"--module tape -- prog", "the modules are reader and magic"},
                      BadLine{"--module reader --boot-loader -- prog", "--boot-loader belongs to --module magic"},
                      BadLine{"--module reader", "no program to run"},
                      BadLine{"--module reader --", "no program to run"},
                      BadLine{"--module reader --tags", "--tags needs a value"},
                      BadLine{"--module reader --verbose -- prog", "--verbose: no such option"},
                      BadLine{"--module reader --fault noise -- prog", "no such fault; the faults are silence"},
                      BadLine{"--module reader --fault short -- prog", "give the bytes to cut off"},
                      BadLine{"--module reader --fault short=0 -- prog", "give the bytes to cut off"},
                      BadLine{"--module reader --fault silence=1 -- prog", "takes no value"},
                      BadLine{"--module reader --fault pieces=5,0 -- prog", "piece size"},
                      BadLine{"--module reader --fault stale=A0B -- prog", "bytes in hexadecimal"},
                      BadLine{"--module reader --fast -- prog", "--fast belongs to --replay"},
                      BadLine{"--module reader --loose -- prog", "--loose belongs to --replay"},
                      BadLine{"--module reader --round-ms -1 -- prog", "--round-ms -1: give milliseconds, 0 to 1000"},
                      BadLine{"--module reader --tag-ms 1001 -- prog", "--tag-ms 1001: give milliseconds"},
                      BadLine{"--module reader --tag-ms=2x -- prog", "--tag-ms 2x: give milliseconds"},
                      BadLine{"--replay c.pcapng --unpaced -- prog", "--replay answers at the capture's pace"},
                      BadLine{"--replay c.pcapng --round-ms 5 -- prog", "--round-ms and --tag-ms belong"},
                      BadLine{"--replay c.pcapng --fault silence -- prog", "--fault belong to a simulated module"},
                      BadLine{"--replay c.pcapng --tags t.txt -- prog", "--tags and --fault belong"},
                      BadLine{"--module reader --record", "--record needs a value"}));

// With --replay the line is complete without --module: module_given stays false and that is no
// error. Recording may go together with a replay.
TEST(Options, ReplayTakesItsModuleFromTheCapture) {
    const Parsed parsed = parse_options(words("--replay c.pcapng --fast --record r.pcapng -- prog"));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.replay_file, "c.pcapng");
    EXPECT_TRUE(parsed.options.fast);
    EXPECT_FALSE(parsed.options.module_given);
    EXPECT_EQ(parsed.options.record_file, "r.pcapng");
}

// An option's value may follow as the next word or after an equals sign. In --fault=pieces=20,3
// the first sign ends the option's name and the second the fault's, which leaves a gap of 20 ms
// and pieces of 3 bytes. Repeated --fault options add up in one fault instead of replacing each
// other.
TEST(Options, TakeTheModuleTheFaultsAndTheProgramWithItsOwnOptions) {
    const Parsed parsed = parse_options(words(
        "--module=magic --boot-loader --trace --tags t.txt --fault short=2 --fault=pieces=20,3 --fault stale=A0:04 "
        "-- prog --trace -x"));
    ASSERT_EQ(parsed.error, "");
    const Options &options = parsed.options;
    EXPECT_EQ(options.family, Family::magic);
    EXPECT_TRUE(options.boot_loader);
    EXPECT_TRUE(options.trace);
    EXPECT_EQ(options.tags_file, "t.txt");
    EXPECT_EQ(options.fault.missing, 2);
    EXPECT_EQ(options.fault.gap, milliseconds(20));
    EXPECT_EQ(options.fault.piece_size, 3);
    EXPECT_EQ(to_hex(options.fault.before), "A0 04");
    EXPECT_FALSE(options.fault.silent);
    // The --trace behind the separator must reach the program untouched, although the tool has an
    // option of the same name.
    EXPECT_EQ(options.program, (std::vector<std::string>{"prog", "--trace", "-x"}));
}

TEST(Options, GiveTheModuleItsOwnTimeUnlessUnpaced) {
    struct Row {
        std::string line;
        int round_ms;
        int tag_ms;
    };
    for (const Row &row : {Row{"", 10, 2}, Row{"--unpaced", 0, 0}, Row{"--round-ms 0 --tag-ms=5", 0, 5},
                           Row{"--unpaced --tag-ms 3", 0, 3}, Row{"--round-ms=1000", 1000, 2}}) {
        const Parsed parsed = parse_options(words("--module reader " + row.line + " -- prog"));
        ASSERT_EQ(parsed.error, "") << row.line;
        const ModuleTimes times = module_times(parsed.options);
        EXPECT_EQ(times.round_ms, row.round_ms) << row.line;
        EXPECT_EQ(times.tag_ms, row.tag_ms) << row.line;
    }
}

// The first word that is neither an option nor an option's value starts the program, and from
// there on nothing is parsed: silence takes no value, so java is the program and -jar is its own
// argument.
TEST(Options, TheProgramMayFollowWithoutTheSeparator) {
    const Parsed parsed = parse_options(words("--module reader --fault silence java -jar demo.jar"));
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.fault.silent);
    EXPECT_EQ(parsed.options.program, (std::vector<std::string>{"java", "-jar", "demo.jar"}));
    // Asks only that help is seen when no program is named; the error is not looked at here.
    EXPECT_TRUE(parse_options(words("--module reader --help")).options.help);
}

TEST(ImageFile, IsReadWholeOrRefusedWithTheReason) {
    const std::string dir = ::testing::TempDir();
    const std::string empty = tagwell::testing::temp_path("tagwell_sim_empty_image.bin");
    const std::string whole = tagwell::testing::temp_path("tagwell_sim_image.bin");
    std::ofstream{empty, std::ios::binary};
    std::ofstream(whole, std::ios::binary) << std::string(5000, '\x5A') << '\x01';
    Bytes image;
    EXPECT_EQ(read_image(whole, image), "");
    ASSERT_EQ(image.size(), 5001u);
    EXPECT_EQ(image.back(), 0x01);
    struct Refused {
        std::string path;
        std::string error;
    };
    for (const Refused &row : {Refused{dir + "no-such-image.bin", "cannot be opened"}, Refused{empty, "is empty"},
                               Refused{dir, "cannot be read"}}) {
        EXPECT_NE(read_image(row.path, image).find(row.error), std::string::npos) << row.path;
        EXPECT_TRUE(image.empty()) << row.path;
    }
}

// The text mixes what a file edited by hand may hold: a comment line, an empty line, a comment
// after the fields, a CRLF ending, an indented line, and an EPC in groups, whose six groups of
// four digits join to 12 bytes.
TEST(TagFile, TakesTagsFieldsCommentsAndGroupedEpcs) {
    const TagFile file = parse_tag_file(
        "# EPC                          fields\n"
        "\n"
        "E200 3412 0000 0000 0000 0001  tid=E2003412B8020115 user=00001111 rssi=-52  # first\n"
        "300011112222 rssi=200 access=0102A0FF kill=00000001\r\n"
        "  AAAA\n");
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.tags.size(), 3u);
    EXPECT_EQ(to_hex(file.tags[0].epc), "E2 00 34 12 00 00 00 00 00 00 00 01");
    EXPECT_EQ(to_hex(*file.tags[0].tid), "E2 00 34 12 B8 02 01 15");
    EXPECT_EQ(to_hex(*file.tags[0].user), "00 00 11 11");
    EXPECT_EQ(*file.tags[0].rssi, 0xCC); // -52 as the signed byte a module sends
    // The unsigned form is kept as it is, so 200 and -56 would name the same byte.
    EXPECT_EQ(*file.tags[1].rssi, 200);
    EXPECT_EQ(to_hex(Bytes(file.tags[1].access_password->begin(), file.tags[1].access_password->end())), "01 02 A0 FF");
    // Passwords keep the order in which they are written, so the 1 of 00000001 is in the last of
    // the four bytes.
    EXPECT_EQ((*file.tags[1].kill_password)[3], 1);
    // A field the line does not give stays unset instead of becoming zero, so a reader of the tag
    // can tell the two apart.
    EXPECT_FALSE(file.tags[2].tid.has_value());
    EXPECT_FALSE(file.tags[2].rssi.has_value());
    // A file that names no tag at all is accepted; it is not an error.
    EXPECT_EQ(parse_tag_file("# nothing but a comment\n").error, "");
}

struct BadTagFile {
    std::string text;
    std::string error;
};
// The text of a row contains line breaks, so the expected error, a single line, stands for it in
// the test's output.
void PrintTo(const BadTagFile &row, std::ostream *out) { *out << row.error; }

class RefusedTagFile : public ::testing::TestWithParam<BadTagFile> {};

TEST_P(RefusedTagFile, NamesTheLineAndTheFault) {
    const TagFile file = parse_tag_file(GetParam().text);
    EXPECT_EQ(file.error.substr(0, GetParam().error.size()), GetParam().error);
    EXPECT_TRUE(file.tags.empty());
}

// E2001 has an odd number of digits and so fails as bytes, while E200 01 is three good bytes but
// not a whole number of 16-bit words. The 64 digits make 32 bytes, one word over the limit of 30,
// and -129 is one below the lowest rssi.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedTagFile,
                         ::testing::Values(BadTagFile{"AAAA\nE2001\n", "line 2: the EPC is not hexadecimal bytes"},
                                           BadTagFile{"E200 01\n", "line 1: the EPC must be whole words"},
                                           BadTagFile{"rssi=3\n", "line 1: no EPC before the fields"},
                                           BadTagFile{"AAAA rssi=3 BBBB\n", "line 1: the EPC comes before the fields"},
                                           BadTagFile{"AAAA color=red\n", "line 1: no such field: color"},
                                           BadTagFile{"AAAA rssi=-129\n", "line 1: rssi must be -128 to 255"},
                                           BadTagFile{"AAAA rssi=12dB\n", "line 1: rssi must be -128 to 255"},
                                           BadTagFile{"AAAA access=0102\n", "line 1: access must be 4 bytes"},
                                           BadTagFile{"AAAA tid=GG00\n", "line 1: tid is not hexadecimal"},
                                           BadTagFile{std::string(64, 'A') + "\n",
                                                      "line 1: the EPC is longer than 30 bytes"}));

struct Described {
    Family family;
    Direction direction;
    Bytes frame;
    std::string text;
};
void PrintTo(const Described &row, std::ostream *out) { *out << row.text; }

class DescribeFrame : public ::testing::TestWithParam<Described> {};

// The whole text is compared, not a part of it, so any change in wording or spacing of
// describe_frame has to be made in the rows as well.
TEST_P(DescribeFrame, NamesCommandLengthAndChecksum) {
    const Described &c = GetParam();
    EXPECT_EQ(describe_frame(c.family, c.direction, c.frame), c.text);
}

// A reader frame's checksum brings the sum of all its bytes to zero: A0 04 01 76 10 adds up to 2B
// in the low byte, so D5 would be right and D6 is BAD. A Magic checksum is the low byte of the sum
// after the header: 00 B6 00 02 07 D0 gives 8F. Note that magic_frame is given the two length
// bytes with the data, while magic_reply is given the data alone. The Magic rssi C8 is shown
// signed, 200 - 256 = -56, the reader's 5A as it came.
INSTANTIATE_TEST_SUITE_P(
    Frames, DescribeFrame,
    ::testing::Values(
        Described{Family::reader, Direction::to_module, hex("A0 03 01 72 EA"),
                  "GetFirmwareVersion (72)  len 3  checksum good"},
        Described{Family::reader, Direction::from_module, hex("A0 04 01 76 10 D6"),
                  "SetOutputPower (76)  len 4  checksum BAD"},
        Described{Family::reader, Direction::from_module,
                  reader_frame(1, 0x89, hex("07 30 00 E2 00 00 00 00 00 00 00 00 00 00 01 5A")),
                  "InventoryReal (89)  len 19  checksum good  tag EPC E2 00 00 00 00 00 00 00 00 00 00 01 rssi 5A"},
        Described{Family::reader, Direction::to_module, reader_frame(1, 0x5F, {}),
                  "unknown command (5F)  len 3  checksum good"},
        Described{Family::magic, Direction::to_module, hex("BB 00 B6 00 02 07 D0 8F 7E"),
                  "SetTransmissionPower (B6)  PL 2  checksum good"},
        Described{Family::magic, Direction::from_module,
                  magic_frame(2, 0x22, hex("00 11 C8 30 00 E2 00 00 00 00 00 00 00 00 00 00 07 12 34")),
                  "Inventory (22) notification  PL 17  checksum good  tag EPC E2 00 00 00 00 00 00 00 00 00 00 07 "
                  "rssi -56"},
        Described{Family::magic, Direction::from_module, magic_reply(0xFF, {0x15}),
                  "error 15 (FF)  PL 1  checksum good"},
        Described{Family::magic, Direction::from_module, hex("BB 01 28 00 01 00 29 00"),
                  "StopMultiInventory (28)  PL 1  checksum BAD  end mark missing"}));

// The length byte decides where a reader frame ends: 03 means three more bytes, five in all. The
// next frame announces 04, six in all, but only three have come, so the scanner holds them, is not
// idle, and hands the frame out whole once the second feed brings the rest.
TEST(FrameScanner, SplitsMergedFramesAndSetsStrayBytesApart) {
    FrameScanner scanner(Family::reader);
    std::vector<FrameScanner::Piece> pieces = scanner.feed(hex("00 11 A0 03 01 72 EA A0 04 01"));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0].frame);
    EXPECT_EQ(to_hex(pieces[0].bytes), "00 11");
    EXPECT_TRUE(pieces[1].frame);
    EXPECT_EQ(to_hex(pieces[1].bytes), "A0 03 01 72 EA");
    EXPECT_FALSE(scanner.idle());
    pieces = scanner.feed(hex("76 1E C6"));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(to_hex(pieces[0].bytes), "A0 04 01 76 1E C6");
    // A Magic header with a length no frame has is a stray byte.
    FrameScanner magic(Family::magic);
    // FF FF would announce 65535 data bytes. A scanner that waited for them would swallow the good
    // frame behind; instead the five bytes come out as one stray piece and the search goes on at
    // the next BB.
    pieces = magic.feed(hex("BB 00 22 FF FF BB 00 22 00 00 22 7E"));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(to_hex(pieces[0].bytes), "BB 00 22 FF FF");
    EXPECT_EQ(to_hex(pieces[1].bytes), "BB 00 22 00 00 22 7E");
}

// Runs the given steps on a Magic trace that writes to a temporary file, and returns what was
// written. The inner block ends the trace before the file is read, so that anything it puts out at
// its end is included. The rewind is needed both to start at the top and because a C stream must
// be repositioned between writing and reading.
std::string traced(const std::function<void(Trace &)> &use, std::size_t image_size) {
    std::FILE *file = std::tmpfile();
    {
        Trace trace(Family::magic, file, image_size);
        use(trace);
    }
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

TEST(Trace, ShowsAFirmwareLoadAsProgressNotAsBytes) {
    const std::size_t image = 14388;
    const std::string text = traced(
        [&](Trace &trace) {
            // The probe frame and the sync byte FE arrive in a single write, so the trace has to
            // split them and show each by itself.
            trace.to_module(hex("BB 00 F1 00 00 F1 7E FE"));
            trace.from_module({Chunk{{0xFF}, milliseconds(0)}});
            trace.to_module(hex("B5 DB"));
            trace.from_module({Chunk{{0xBF}, milliseconds(0)}});
            trace.to_module({0xFD});
            // The image, which holds every byte value, in reads of 100.
            for (std::size_t sent = 0; sent < image; sent += 100) {
                // The steps of 100 make 143 full pieces and a last one of 88 bytes. Since 7 is
                // odd, i * 7 runs through all 256 byte values, so the image also contains BB, D3
                // and FD; these must not be taken for a header or a mark, and only the announced
                // size tells where the image ends.
                Bytes piece;
                for (std::size_t i = sent; i < std::min(sent + 100, image); ++i)
                    piece.push_back(static_cast<std::uint8_t>(i * 7));
                trace.to_module(piece);
            }
            trace.to_module(Bytes(6, 0xD3));
            // After the end marker the trace has to read frames again. If it still took bytes for
            // part of the load, this probe could not be shown as the frame it is.
            trace.to_module(hex("BB 00 F1 00 00 F1 7E"));
        },
        image);
    EXPECT_NE(text.find("GetParameter (F1)  PL 0  checksum good"), std::string::npos) << text;
    for (const char *step : {"sync request FE", "sync answer FF", "handover B5", "start request DB", "start answer BF",
                             "transfer mark FD", "firmware image 14388 of 14388 bytes 100%", "end marker D3 x 6"})
        EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
    EXPECT_EQ(text.find("stray"), std::string::npos) << text;
    // The probe before and after, the boot loader's eight steps and five progress lines.
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 16) << text;
}

// A session as a capture: a Magic request answered in two chunks, a
// notification of the module's own later, then the boot loader's sync at
// 9600 bit/s.
Capture sample_session(const std::string &path) {
    // The two zero bytes are the length, not data, so the request is BB 00 B7 00 00 B7 7E.
    const Bytes power = magic_frame(0x00, 0xB7, hex("00 00"));
    const Bytes answer = magic_reply(0xB7, hex("07 D0"));
    const Bytes notification = magic_frame(0x02, 0x22, hex("00 01 C8"));
    {
        // The writer lives only in this block, so it is done with the file before read_capture
        // opens the same path below.
        CaptureWriter writer(std::fopen(path.c_str(), "wb"), "tagwell-sim test", "/dev/ttyMSM0");
        writer.packet(1'000'000, true, power.data(), power.size(), 115200);
        // The nine bytes of the answer are split after the third, inside the frame, so a reader of
        // the capture has to join two packets, 200 microseconds apart, to see that they are one
        // answer.
        writer.packet(1'000'500, false, answer.data(), 3, 115200);
        writer.packet(1'000'700, false, answer.data() + 3, answer.size() - 3, 115200);
        writer.packet(1'004'000, false, notification.data(), notification.size(), 115200);
        // One array holds both sides of the sync: the request FE goes out and the answer FF comes
        // back 10 microseconds later.
        const Bytes sync = {0xFE, 0xFF};
        writer.packet(1'006'000, true, sync.data(), 1, 9600);
        writer.packet(1'006'010, false, sync.data() + 1, 1, 9600);
        EXPECT_FALSE(writer.failed());
    }
    return read_capture(path);
}

TEST(Capture, ReadsBackWhatWasWrittenWithDirectionsTimesAndRates) {
    const Capture capture = sample_session(tagwell::testing::temp_path("tagwell_sim_session.pcapng"));
    ASSERT_EQ(capture.error, "");
    EXPECT_EQ(capture.application, "tagwell-sim test");
    ASSERT_EQ(capture.packets.size(), 6u);
    EXPECT_TRUE(capture.packets[0].outbound);
    EXPECT_EQ(to_hex(capture.packets[0].bytes), "BB 00 B7 00 00 B7 7E");
    EXPECT_FALSE(capture.packets[1].outbound);
    EXPECT_EQ(capture.packets[2].time_us, 1'000'700u);
    EXPECT_EQ(capture.packets[3].speed, 115200u);
    EXPECT_EQ(capture.packets[4].speed, 9600u) << "a rate change starts another interface";
    EXPECT_EQ(family_of(capture), Family::magic);

    const std::string cut = tagwell::testing::temp_path("tagwell_sim_cut.pcapng");
    {
        std::ifstream in(tagwell::testing::temp_path("tagwell_sim_session.pcapng"), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 6);
    }
    EXPECT_NE(read_capture(cut).error.find("cut off"), std::string::npos);
}

TEST(ReplayScript, GivesEachRequestTheChunksThatFollowedIt) {
    const Capture capture = sample_session(tagwell::testing::temp_path("tagwell_sim_script.pcapng"));
    const ReplayScript script = make_script(capture, Family::magic);
    ASSERT_EQ(script.requests.size(), 2u);
    const ReplayRequest &power = script.requests[0];
    EXPECT_TRUE(power.frame);
    EXPECT_EQ(power.speed, 115200u);
    ASSERT_EQ(power.answers.size(), 3u);
    EXPECT_EQ(power.answers[0].offset_us, 500);
    EXPECT_EQ(power.answers[1].offset_us, 700);
    EXPECT_TRUE(power.answers[0].solicited && power.answers[1].solicited) << "the answer frame, in its two chunks";
    EXPECT_FALSE(power.answers[2].solicited) << "the notification came of the module's own accord";
    EXPECT_EQ(power.answers[2].offset_us, 4000);
    const ReplayRequest &sync = script.requests[1];
    EXPECT_FALSE(sync.frame);
    EXPECT_EQ(to_hex(sync.bytes), "FE");
    EXPECT_EQ(sync.speed, 9600u);
    ASSERT_EQ(sync.answers.size(), 1u);
    EXPECT_TRUE(sync.answers[0].solicited);
}

// What the replayed module does with the requests that come, and what it says.
struct ReplayRun {
    std::string report;
    bool finished = false;
    bool told = false;
    // The chunks for the first request that got any; later answers do not replace them.
    std::vector<Chunk> answer;
};

ReplayRun replay_of(const std::vector<Bytes> &requests, std::uint64_t rate = 115200) {
    ReplayRun run;
    char text[1024] = {};
    std::FILE *report = fmemopen(text, sizeof text - 1, "w");
    Replay told(
        make_script(sample_session(tagwell::testing::temp_path("tagwell_sim_replayed.pcapng")), Family::magic), true,
        [rate] { return rate; }, report, [&run] { run.told = true; });
    for (const Bytes &request : requests) {
        std::vector<Chunk> chunks = told.on_receive_timed(request);
        if (run.answer.empty()) run.answer = chunks;
    }
    run.finished = told.finish();
    std::fclose(report);
    run.report = text;
    return run;
}

TEST(Replay, AnswersTheCapturesRequestsAndNamesTheFirstDivergence) {
    const Bytes power = magic_frame(0x00, 0xB7, hex("00 00"));
    // FE was recorded at 9600 bit/s but comes at 115200 here, and the run must still finish. For a
    // frame the rate does count, as the row with power at 9600 shows.
    ReplayRun run = replay_of({power, {0xFE}});
    EXPECT_TRUE(run.finished) << run.report;
    EXPECT_FALSE(run.told);
    // The script holds three chunks for this request, but only the two solicited ones are returned
    // with it; the notification is not part of the direct answer.
    ASSERT_EQ(run.answer.size(), 2u);
    EXPECT_EQ(to_hex(concat({run.answer[0].bytes, run.answer[1].bytes})), "BB 01 B7 00 02 07 D0 91 7E");

    struct Divergence {
        std::vector<Bytes> requests;
        std::uint64_t rate;
        std::string expected;
        std::string came;
    };
    // The rows diverge at different moments: a wrong frame or a wrong rate at once, a request too
    // many after the script is used up, and the other two only at the end, when FE never came or
    // when BB 00 was left as an unfinished frame.
    for (const Divergence &row : {
             Divergence{{magic_frame(0x00, 0xB6, hex("00 02 07 D0"))},
                        115200,
                        "expected  GetTransmissionPower (B7)  PL 0  checksum good   BB 00 B7 00 00 B7 7E",
                        "came      SetTransmissionPower (B6)"},
             Divergence{{power}, 9600, "at 115200 bit/s", "at 9600 bit/s"},
             Divergence{{power}, 115200, "expected  byte FE (outside a frame)", "came      nothing: the program ended"},
             Divergence{{power, {0xFE}, power},
                        115200,
                        "expected  nothing more: the capture ends",
                        "came      GetTransmissionPower (B7)"},
             Divergence{{power, {0xFE, 0xBB, 0x00}},
                        115200,
                        "expected  nothing more",
                        "came      the start of a frame, BB 00, and then the program ended"},
         }) {
        run = replay_of(row.requests, row.rate);
        EXPECT_FALSE(run.finished) << row.came;
        // The callback must be called for every row, so finish has to call it too when it is the
        // one that finds the divergence.
        EXPECT_TRUE(run.told) << row.came;
        EXPECT_NE(run.report.find(row.expected), std::string::npos) << run.report;
        EXPECT_NE(run.report.find(row.came), std::string::npos) << run.report;
    }
}

// A looping program's capture: the power asked twice with two answers, a
// continuous inventory whose stream runs on (a notification at once, one
// soon, one late), then its stop.
ReplayScript loop_script() {
    const std::string path = tagwell::testing::temp_path("tagwell_sim_loop.pcapng");
    const Bytes power = magic_frame(0x00, 0xB7, hex("00 00"));
    const Bytes start = magic_frame(0x00, 0x27, hex("00 03 22 FF FF"));
    const Bytes stop = magic_frame(0x00, 0x28, hex("00 00"));
    {
        CaptureWriter writer(std::fopen(path.c_str(), "wb"), "tagwell-sim test", "/dev/ttyMSM0");
        const auto put = [&](std::uint64_t at, bool outbound, const Bytes &bytes) {
            writer.packet(at, outbound, bytes.data(), bytes.size(), 115200);
        };
        put(1'000'000, true, power);
        put(1'001'000, false, magic_reply(0xB7, hex("07 D0")));
        put(1'010'000, true, power);
        put(1'011'000, false, magic_reply(0xB7, hex("0B B8")));
        put(1'020'000, true, start);
        put(1'021'000, false, magic_frame(0x02, 0x22, hex("00 01 01")));
        put(1'025'000, false, magic_frame(0x02, 0x22, hex("00 01 02")));
        put(1'520'000, false, magic_frame(0x02, 0x22, hex("00 01 03")));
        put(1'600'000, true, stop);
        put(1'601'000, false, magic_reply(0x28, {0x00}));
        EXPECT_FALSE(writer.failed());
    }
    return make_script(read_capture(path), Family::magic);
}

std::string joined(const std::vector<Chunk> &chunks) {
    Bytes all;
    for (const Chunk &chunk : chunks) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return to_hex(all);
}

// What the module sends of its own accord within the span.
std::string ticks_for(Replay &replay, milliseconds span) {
    std::vector<Chunk> all;
    for (const Clock::time_point end = Clock::now() + span; Clock::now() < end;) {
        for (Chunk &chunk : replay.on_tick()) all.push_back(std::move(chunk));
        std::this_thread::sleep_for(milliseconds(2));
    }
    return joined(all);
}

TEST(Replay, LooseAnswersEachRequestAsTheCaptureAnsweredTheSameBytes) {
    char text[1024] = {};
    std::FILE *report = fmemopen(text, sizeof text - 1, "w");
    bool told = false;
    Replay replay(
        loop_script(), true, [] { return 115200; }, report, [&told] { told = true; }, true);
    const Bytes power = magic_frame(0x00, 0xB7, hex("00 00"));
    EXPECT_EQ(joined(replay.on_receive_timed(power)), to_hex(magic_reply(0xB7, hex("07 D0"))));
    EXPECT_EQ(joined(replay.on_receive_timed(power)), to_hex(magic_reply(0xB7, hex("0B B8"))));
    EXPECT_EQ(joined(replay.on_receive_timed(power)), to_hex(magic_reply(0xB7, hex("0B B8"))))
        << "asked more often than recorded: the last answer again";

    EXPECT_EQ(joined(replay.on_receive_timed(magic_frame(0x00, 0xB6, hex("00 02 0A 28")))), "");
    std::fflush(report);
    EXPECT_NE(std::string(text).find("never holds, left unanswered: SetTransmissionPower (B6)"), std::string::npos)
        << text;

    // The stream from its beginning after each start; the stop ends it.
    const Bytes start = magic_frame(0x00, 0x27, hex("00 03 22 FF FF"));
    const std::string first = to_hex(magic_frame(0x02, 0x22, hex("00 01 01")));
    const std::string soon = to_hex(magic_frame(0x02, 0x22, hex("00 01 02")));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(joined(replay.on_receive_timed(start)), first);
        EXPECT_EQ(ticks_for(replay, milliseconds(150)), soon) << "round " << round;
    }
    EXPECT_EQ(joined(replay.on_receive_timed(magic_frame(0x00, 0x28, hex("00 00")))),
              to_hex(magic_reply(0x28, {0x00})));
    EXPECT_EQ(ticks_for(replay, milliseconds(600)), "") << "the late notification after the stop";

    EXPECT_TRUE(replay.finish());
    EXPECT_FALSE(told);
    EXPECT_FALSE(replay.diverged());
    EXPECT_EQ(replay.unseen(), 1u);
    std::fclose(report);
}

// A firmware load as the module's side records it: the boot loader's bytes
// at their rates, an image of every byte value (so that it holds Magic
// headers) in reads of 100, the end marker, then the first frame after the
// load and its answer.
Bytes load_image() {
    Bytes image;
    for (std::size_t i = 0; i < 1000; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
    return image;
}

Bytes load_requests() {
    return concat({hex("FE B5 DB FD"), load_image(), Bytes(6, 0xD3), magic_frame(0x00, 0xB6, hex("00 02 0A 28"))});
}

ReplayScript load_script(const std::string &path) {
    const Bytes image = load_image();
    const Bytes power = magic_frame(0x00, 0xB6, hex("00 02 0A 28"));
    const Bytes done = magic_reply(0xB6, {0x00});
    {
        CaptureWriter writer(std::fopen(path.c_str(), "wb"), "tagwell-sim test", "/dev/ttyMSM0");
        std::uint64_t time = 1'000'000;
        auto put = [&](bool outbound, const Bytes &bytes, std::uint64_t rate) {
            writer.packet(time += 100, outbound, bytes.data(), bytes.size(), rate);
        };
        put(true, {0xFE}, 9600);
        put(false, {0xFF}, 9600);
        put(true, hex("B5 DB"), 115200);
        put(false, {0xBF}, 115200);
        put(true, {0xFD}, 115200);
        for (std::size_t at = 0; at < image.size(); at += 100)
            put(true, Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 100)),
                115200);
        put(true, Bytes(6, 0xD3), 115200);
        put(true, power, 115200);
        put(false, done, 115200);
        EXPECT_FALSE(writer.failed());
    }
    return make_script(read_capture(path), Family::magic);
}

// The program's bytes in reads of size (as a module's end takes them from
// the line), through a replay of the load.
ReplayRun replay_load(const Bytes &sent, std::size_t size) {
    // A file of its own: ctest runs every test as a process of its own, many at once.
    const std::string path = tagwell::testing::temp_path("tagwell_sim_load.pcapng");
    ReplayRun run;
    char text[1024] = {};
    std::FILE *report = fmemopen(text, sizeof text - 1, "w");
    Replay replay(
        load_script(path), true, [] { return 115200u; }, report, [&run] { run.told = true; });
    for (std::size_t at = 0; at < sent.size(); at += size) {
        const auto from = sent.begin() + static_cast<long>(at);
        const std::vector<Chunk> chunks = replay.on_receive_timed(
            Bytes(from, from + static_cast<long>(std::min(size, sent.size() - at))));
        for (const Chunk &chunk : chunks) run.answer.push_back(chunk);
    }
    run.finished = replay.finish();
    std::fclose(report);
    run.report = text;
    std::remove(path.c_str());
    return run;
}

TEST(Replay, TakesAFirmwareLoadInAnyReadsAndAnswersTheFrameAfterIt) {
    const Bytes sent = load_requests();
    for (std::size_t size : {sent.size(), std::size_t{256}, std::size_t{7}, std::size_t{1}}) {
        const ReplayRun run = replay_load(sent, size);
        EXPECT_TRUE(run.finished) << "reads of " << size << "\n" << run.report;
        Bytes answered;
        for (const Chunk &chunk : run.answer) append(answered, chunk.bytes);
        EXPECT_EQ(to_hex(answered), "FF BF " + to_hex(magic_reply(0xB6, {0x00}))) << "reads of " << size;
    }
}

TEST(Replay, NamesTheImageByteThatLeftTheCapture) {
    // The image's byte 300 (request 305, after FE B5 DB FD) changed, in one
    // read of 256 from byte 200 of the image on.
    Bytes sent = load_requests();
    const std::size_t changed = 4 + 300;
    const std::uint8_t recorded = sent[changed];
    sent[changed] = static_cast<std::uint8_t>(recorded ^ 0x01);
    char expected[64];
    std::snprintf(expected, sizeof expected, "expected  byte %02X (outside a frame)", recorded);
    char came[64];
    std::snprintf(came, sizeof came, "came      byte %02X (outside a frame), in ", sent[changed]);
    const ReplayRun run = replay_load(sent, 256);
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(run.told);
    EXPECT_NE(run.report.find("at its request 305 of 1011"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(expected), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(came + to_hex(Bytes(sent.begin() + 256, sent.begin() + 256 + 32)) + " ..."),
              std::string::npos)
        << run.report;
    Bytes answered;
    for (const Chunk &chunk : run.answer) append(answered, chunk.bytes);
    EXPECT_EQ(to_hex(answered), "FF BF") << "nothing is answered past the divergence";
}

} // namespace
