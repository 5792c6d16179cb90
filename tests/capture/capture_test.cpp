// The line capture of the C link functions, read back block by block.
#include <gtest/gtest.h>

#include <tagwell/link.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/capture/pcapng_reader.h"
#include "tests/capture/tshark.h"
#include "tests/link/other_process.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Terminal;

namespace {

// Only a bound: the module's bytes come at once on an idle machine.
const milliseconds kArrival = scaled(milliseconds(5000));

const Bytes kRequest = hex("A0 03 01 72 EA");
const Bytes kAnswer = hex("A0 05 01 72 01 08 DF");

std::uint64_t wall_clock_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// A folder of its own for each test's captures, and TAGWELL_CAPTURE unset after it.
class Capture : public TerminalTest {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tagwell-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        TerminalTest::TearDown();
        unsetenv("TAGWELL_CAPTURE");
        unsetenv("TAGWELL_CAPTURE_MAX");
        std::string remove = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }

    std::string capture_to(const std::string &name) {
        std::string path = name[0] == '/' ? name : folder + "/" + name;
        setenv("TAGWELL_CAPTURE", path.c_str(), 1);
        return path;
    }

    // Everything a caller sees of one exchange: what each call returned, the
    // bytes read, and the bytes the module took.
    struct Seen {
        std::vector<int> results;
        Bytes read;
        Bytes taken;
    };

    // The same results, bytes read and bytes taken as another exchange.
    static void expect_same(const Seen &seen, const Seen &plain) {
        EXPECT_EQ(seen.results, plain.results);
        EXPECT_EQ(to_hex(seen.read), to_hex(plain.read));
        EXPECT_EQ(to_hex(seen.taken), to_hex(plain.taken));
    }

    // Opens the Magic way, asks, collects the answer, flushes and closes.
    Seen exchange(Terminal &terminal) {
        Seen seen;
        seen.results.push_back(openportserial("/dev/anything", TAGWELL_RATE_115200));
        seen.results.push_back(writeport(kRequest.data(), static_cast<int>(kRequest.size())));
        seen.taken = terminal.receive(kRequest.size(), kArrival);
        terminal.send(kAnswer);
        unsigned char answer[16] = {};
        const int got = readbuf(answer, static_cast<int>(kAnswer.size()));
        seen.results.push_back(got);
        seen.read.assign(answer, answer + (got > 0 ? got : 0));
        seen.results.push_back(Cleantemp());
        seen.results.push_back(closeport());
        return seen;
    }

    std::string folder;
};

// tshark reads the whole file, every packet the strict reader found.
void expect_tshark_reads(const std::string &path, const CaptureFile &file) {
    const TsharkReading reading = tshark_read(path);
    EXPECT_TRUE(reading.read) << reading.output;
    EXPECT_EQ(reading.frames, static_cast<int>(file.packets.size())) << reading.output;
}

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string &path) {
    struct stat node {};
    return lstat(path.c_str(), &node) == 0;
}

// Every inbound chunk of a capture, joined.
Bytes inbound_bytes(const CaptureFile &file) {
    Bytes joined;
    for (const CapturedPacket &packet : file.packets) {
        if (packet.flags == 1) joined.insert(joined.end(), packet.data.begin(), packet.data.end());
    }
    return joined;
}

} // namespace

TEST_F(Capture, RecordsTheLibraryTheLineAndEachChunkWithItsDirectionAndTime) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("line.pcapng");
    const std::uint64_t before = wall_clock_us();
    exchange(terminal);
    const std::uint64_t after = wall_clock_us();

    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.major, 1);
    EXPECT_EQ(file.minor, 0);
    EXPECT_EQ(file.section_length, -1);
    EXPECT_EQ(file.application, "libtagwell " TAGWELL_VERSION);
    EXPECT_EQ(file.comment, "tagwell " TAGWELL_VERSION " line capture");

    ASSERT_EQ(file.interfaces.size(), 1u);
    const CapturedInterface &line = file.interfaces[0];
    EXPECT_EQ(line.link_type, 147);
    EXPECT_EQ(line.snap_length, 0u);
    EXPECT_EQ(line.name, "/dev/ttyMSM0");
    EXPECT_EQ(line.description, "tagwell serial line");
    EXPECT_EQ(line.speed, 115200u);
    EXPECT_EQ(line.timestamp_resolution, 6);

    // The frame in one write, the answer in however many reads it took.
    ASSERT_GE(file.packets.size(), 2u);
    EXPECT_EQ(file.packets[0].flags, 2u);
    EXPECT_EQ(file.packets[0].data, kRequest);
    EXPECT_EQ(inbound_bytes(file), kAnswer);
    std::uint64_t previous = before;
    for (const CapturedPacket &packet : file.packets) {
        EXPECT_EQ(packet.interface, 0u);
        EXPECT_EQ(packet.original_length, packet.data.size());
        EXPECT_FALSE(packet.data.empty());
        EXPECT_GE(packet.microseconds, previous);
        EXPECT_LE(packet.microseconds, after);
        previous = packet.microseconds;
    }
}

TEST_F(Capture, NamesTheTtyThatOpenedAndDescribesTheLineAgainAtEachRateChange) {
    // The path given is not the tty the probe opens: the capture names the latter.
    make_terminal();
    const std::string path = capture_to("rates.pcapng");
    const unsigned char sync = 0xFE;

    // The firmware load's way: 9600 baud, then 115200, then the same again.
    ASSERT_EQ(openportserial("/dev/ttyS4", TAGWELL_RATE_9600), 0);
    ASSERT_EQ(writeport(&sync, 1), 1);
    closeserial();
    ASSERT_EQ(openportserial("/dev/ttyS4", TAGWELL_RATE_115200), 0);
    ASSERT_EQ(writeport(&sync, 1), 1);
    closeserial();
    ASSERT_EQ(openportserial("/dev/ttyS4", TAGWELL_RATE_115200), 0);
    ASSERT_EQ(writeport(kRequest.data(), static_cast<int>(kRequest.size())), static_cast<int>(kRequest.size()));
    closeport();

    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.interfaces.size(), 2u);
    EXPECT_EQ(file.interfaces[0].name, "/dev/ttyMSM0");
    EXPECT_EQ(file.interfaces[0].speed, 9600u);
    EXPECT_EQ(file.interfaces[1].name, "/dev/ttyMSM0");
    EXPECT_EQ(file.interfaces[1].speed, 115200u);
    ASSERT_EQ(file.packets.size(), 3u);
    EXPECT_EQ(file.packets[0].interface, 0u);
    EXPECT_EQ(file.packets[1].interface, 1u);
    EXPECT_EQ(file.packets[2].interface, 1u);
}

TEST_F(Capture, IsInTheFileAsEachLinkCallReturns) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("open.pcapng");
    ASSERT_EQ(openportserial("/dev/anything", TAGWELL_RATE_115200), 0);
    EXPECT_EQ(read_capture(path).interfaces.size(), 1u);

    ASSERT_EQ(writeport(kRequest.data(), static_cast<int>(kRequest.size())), static_cast<int>(kRequest.size()));
    EXPECT_EQ(read_capture(path).packets.size(), 1u);

    terminal.send(kAnswer);
    unsigned char answer[16] = {};
    ASSERT_EQ(readbuf(answer, static_cast<int>(kAnswer.size())), static_cast<int>(kAnswer.size()));
    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(inbound_bytes(file), kAnswer);
}

TEST_F(Capture, ALaterSessionOfTheProcessGoesOnInTheSameSection) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("sessions.pcapng");
    exchange(terminal);
    exchange(terminal);

    CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.interfaces.size(), 1u);
    Bytes both = kAnswer;
    both.insert(both.end(), kAnswer.begin(), kAnswer.end());
    EXPECT_EQ(inbound_bytes(file), both);

    // A file taken away between sessions: the next one is a whole capture of its own.
    ASSERT_EQ(unlink(path.c_str()), 0);
    exchange(terminal);
    file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.interfaces.size(), 1u);
    EXPECT_EQ(inbound_bytes(file), kAnswer);
}

const std::string kLongName(5000, 'x');

struct UnwritableCase {
    const char *name;
    const char *path; // relative to the test's folder unless absolute
    bool fifo;        // made as a FIFO nobody reads
};

void PrintTo(const UnwritableCase &c, std::ostream *out) { *out << c.name; }

class UnwritableCapture : public Capture, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableCapture, StopsWithOneLogLineAndChangesNoResult) {
    Terminal &terminal = make_terminal();
    const Seen plain = exchange(terminal);
    ASSERT_EQ(plain.read, kAnswer);

    const std::string path = capture_to(GetParam().path);
    if (GetParam().fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    OutputCapture log(STDERR_FILENO);
    const Seen captured = exchange(terminal);
    // The capture stays stopped: the next session neither tries again nor logs.
    const Seen next = exchange(terminal);
    const std::vector<std::string> lines = scanner_log(log.text());

    expect_same(captured, plain);
    expect_same(next, plain);
    EXPECT_TRUE(terminal.drain(milliseconds(20), "/dev/ttyMT1").empty()) << "the capture reached a tty";
    ASSERT_EQ(lines.size(), 1u);
    // The file is named by its first 255 characters at most.
    EXPECT_EQ(lines[0].rfind("E TAGWELL_CAPTURE " + path.substr(0, 255) + (path.size() > 255 ? "" : ": "), 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(", the capture stops"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Capture, UnwritableCapture,
    ::testing::Values(UnwritableCase{"MissingFolder", "no/such/folder/line.pcapng", false},
                      UnwritableCase{"NoSpace", "/dev/full", false}, UnwritableCase{"AFolder", ".", false},
                      UnwritableCase{"AFifoNobodyReads", "fifo", true}, UnwritableCase{"ATty", "/dev/ttyMT1", false},
                      UnwritableCase{"ANameTooLong", kLongName.c_str(), false}),
    [](const ::testing::TestParamInfo<UnwritableCase> &param) { return std::string(param.param.name); });

TEST_F(Capture, AFifoIsRefusedWhetherOrNotAnyoneReadsIt) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader on the FIFO: the open succeeds, and the capture still refuses it.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputCapture log(STDERR_FILENO);
    const Seen seen = exchange(terminal);
    const std::vector<std::string> lines = scanner_log(log.text());
    close(reader);
    EXPECT_EQ(seen.read, kAnswer);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(Capture, AFileThatFillsUpKeepsItsWholeBlocksAndChangesNoResult) {
    Terminal &terminal = make_terminal();
    const Seen plain = exchange(terminal);
    const std::string path = capture_to("full.pcapng");

    // A file size limit stands in for a full disk: writes past it fail (EFBIG).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 250; // the section, the line and one packet, about
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    OutputCapture log(STDERR_FILENO);
    std::vector<Seen> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(exchange(terminal));
    const std::vector<std::string> lines = scanner_log(log.text());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    for (const Seen &one : seen) expect_same(one, plain);
    EXPECT_EQ(lines.size(), 1u);
    const CaptureFile file = read_capture(path);
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.interfaces.size(), 1u);
    // The section and the line (168 bytes) and the request (52) fit; the answer does not.
    EXPECT_EQ(file.packets.size(), 1u);
}

// A capture file emptied between two sessions (an app clearing its log) is
// no longer the one the earlier session left: the next session writes it
// afresh, section header first, rather than appending blocks to nothing.
TEST_F(Capture, AFileEmptiedBetweenSessionsIsWrittenAfreshWithItsSectionHeader) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("emptied.pcapng");
    exchange(terminal);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    exchange(terminal);

    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.application, "libtagwell " TAGWELL_VERSION);
    EXPECT_EQ(file.interfaces.size(), 1u);
    ASSERT_FALSE(file.packets.empty());
    EXPECT_EQ(file.packets[0].data, kRequest);
    EXPECT_EQ(inbound_bytes(file), kAnswer) << "the second session's answer only";
    expect_tshark_reads(path, file);
}

// TAGWELL_CAPTURE naming a symbolic link: the capture neither writes through
// it nor creates what it points to, and says why in one line. A link among
// the folders above the file (Android's /sdcard is one) is followed.
TEST_F(Capture, ASymbolicLinkIsRefusedAndWhatItNamesIsLeftAlone) {
    Terminal &terminal = make_terminal();
    const Seen plain = exchange(terminal);
    const std::string kept = folder + "/kept.txt";
    std::ofstream(kept) << "a file of the app's own\n";
    const std::string missing = folder + "/missing.pcapng";
    const std::string *targets[] = {&kept, &missing};
    for (const std::string *target : targets) {
        SCOPED_TRACE(*target);
        const std::string path = capture_to("link-to-" + target->substr(folder.size() + 1));
        ASSERT_EQ(symlink(target->c_str(), path.c_str()), 0);
        OutputCapture log(STDERR_FILENO);
        const Seen seen = exchange(terminal);
        const std::vector<std::string> lines = scanner_log(log.text());
        expect_same(seen, plain);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "E TAGWELL_CAPTURE " + path + ": a symbolic link, which is not followed, the capture stops");
    }
    EXPECT_EQ(contents(kept), "a file of the app's own\n");
    EXPECT_FALSE(exists(missing));

    ASSERT_EQ(mkdir((folder + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder + "/real").c_str(), (folder + "/linked").c_str()), 0);
    capture_to("linked/line.pcapng");
    exchange(terminal);
    const CaptureFile file = read_capture(folder + "/real/line.pcapng");
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(inbound_bytes(file), kAnswer);
    expect_tshark_reads(folder + "/real/line.pcapng", file);
}

// One writer a file: another process of the terminal that captures to the
// file this one writes is refused (its line opens all the same), truncates
// nothing, and this capture goes on whole.
TEST_F(Capture, ASecondWriterIsRefusedAndTheFirstKeepsWriting) {
    Terminal &terminal = make_terminal();
    const std::string path = capture_to("shared.pcapng");
    ASSERT_EQ(openportserial("/dev/anything", TAGWELL_RATE_115200), 0);
    ASSERT_EQ(writeport(kRequest.data(), static_cast<int>(kRequest.size())), static_cast<int>(kRequest.size()));
    ASSERT_EQ(terminal.receive(kRequest.size(), kArrival), kRequest);

    std::vector<std::string> lines;
    {
        OutputCapture log(STDERR_FILENO);
        OtherProcess other({"port", "/dev/ttyMT1"});
        EXPECT_EQ(other.opened(), 0) << "the other process's line opens; only its capture is refused";
        EXPECT_EQ(other.release(), 0);
        lines = scanner_log(log.text());
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "E TAGWELL_CAPTURE " + path + ": another process writes its capture to this file, the capture stops");

    terminal.send(kAnswer);
    unsigned char answer[16] = {};
    ASSERT_EQ(readbuf(answer, static_cast<int>(kAnswer.size())), static_cast<int>(kAnswer.size()));
    ASSERT_EQ(writeport(kRequest.data(), static_cast<int>(kRequest.size())), static_cast<int>(kRequest.size()));
    ASSERT_EQ(closeport(), 0);

    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.interfaces.size(), 1u);
    EXPECT_EQ(file.interfaces[0].name, "/dev/ttyMSM0");
    ASSERT_GE(file.packets.size(), 3u);
    EXPECT_EQ(file.packets.front().data, kRequest);
    EXPECT_EQ(inbound_bytes(file), kAnswer);
    EXPECT_EQ(file.packets.back().data, kRequest);
    expect_tshark_reads(path, file);
}

// TAGWELL_CAPTURE_MAX bounds the file: the capture writes whole blocks up to
// the bound, stops there with one log line for the rest of the process, and
// the calls go on as without it.
TEST_F(Capture, StopsAtItsBoundWithOneLogLineAndTheFileWellFormed) {
    Terminal &terminal = make_terminal();
    const Seen plain = exchange(terminal);
    const std::string path = capture_to("bounded.pcapng");
    constexpr off_t kBound = 2000;
    // The largest block of these exchanges: a packet of the 7-byte answer.
    constexpr off_t kLargestBlock = 52;
    setenv("TAGWELL_CAPTURE_MAX", std::to_string(kBound).c_str(), 1);
    OutputCapture log(STDERR_FILENO);
    std::vector<Seen> seen;
    for (int i = 0; i < 30; ++i) seen.push_back(exchange(terminal));
    const std::vector<std::string> lines = scanner_log(log.text());
    unsetenv("TAGWELL_CAPTURE_MAX");

    for (const Seen &one : seen) expect_same(one, plain);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "E TAGWELL_CAPTURE " + path +
                            ": the file reached its bound of 2000 bytes (TAGWELL_CAPTURE_MAX), the capture stops");
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    EXPECT_LE(written.st_size, kBound);
    EXPECT_GT(written.st_size, kBound - kLargestBlock) << "the capture stopped short of its bound";
    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.interfaces.size(), 1u);
    // The first exchanges, whole and in order.
    ASSERT_GT(file.packets.size(), 10u);
    for (std::size_t i = 0; i < file.packets.size(); ++i) {
        const CapturedPacket &packet = file.packets[i];
        if (packet.flags == 2) {
            EXPECT_EQ(packet.data, kRequest) << "packet " << i;
        }
    }
    expect_tshark_reads(path, file);
}

// A bound that is no number of bytes, or too small for a capture, stops the
// capture before it touches the file; the least bound is taken.
TEST_F(Capture, ABoundThatIsNoSizeStopsTheCaptureBeforeItBegins) {
    Terminal &terminal = make_terminal();
    const Seen plain = exchange(terminal);
    int row = 0;
    for (const char *bound : {"lots", "1023", "-4096", "64M", "1e9", " 4096", "1234567890123456789"}) {
        SCOPED_TRACE(bound);
        const std::string path = capture_to("bound-" + std::to_string(++row) + ".pcapng");
        setenv("TAGWELL_CAPTURE_MAX", bound, 1);
        OutputCapture log(STDERR_FILENO);
        const Seen seen = exchange(terminal);
        const std::vector<std::string> lines = scanner_log(log.text());
        expect_same(seen, plain);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "E TAGWELL_CAPTURE " + path +
                                ": TAGWELL_CAPTURE_MAX is not a number of bytes from 1024 up, the capture stops");
        EXPECT_FALSE(exists(path));
    }

    const std::string path = capture_to("least.pcapng");
    setenv("TAGWELL_CAPTURE_MAX", "1024", 1);
    exchange(terminal);
    unsetenv("TAGWELL_CAPTURE_MAX");
    const CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(inbound_bytes(file), kAnswer);
    expect_tshark_reads(path, file);
}
