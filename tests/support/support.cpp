#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <tagwell/link.h>

namespace tagwell::testing {

double time_scale() {
    const char *setting = std::getenv("TAGWELL_TIME_SCALE");
    // Text that is not a number gives 0 from atof, which the next line turns into 1, so bounds are
    // never tightened.
    double scale = setting ? std::atof(setting) : 1.0;
    return scale >= 1.0 ? scale : 1.0;
}

milliseconds scaled(milliseconds bound) {
    return milliseconds(static_cast<long>(static_cast<double>(bound.count()) * time_scale()));
}

double elapsed_ms(sim::Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(sim::Clock::now() - start).count();
}

double ms_between(sim::Clock::time_point from, sim::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double scaled_ms(long bound_ms) { return static_cast<double>(scaled(milliseconds(bound_ms)).count()); }

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    // Flushes text buffered before the capture, so that it goes to the original destination and
    // not into the file.
    std::fflush(nullptr);
    FILE *file = std::tmpfile();
    if (file == nullptr) std::abort();
    // The duplicate keeps the temporary file open after fclose releases the stdio stream.
    file_ = dup(fileno(file));
    std::fclose(file);
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

OutputCapture::~OutputCapture() { text(); }

std::string OutputCapture::text() {
    if (done_) return text_;
    done_ = true;
    // Must precede the dup2 below, or output still in the stdio buffers would miss the file.
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    // Writes through fd_ moved the offset that both descriptors share, so reading has to start
    // again from the beginning.
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got;
    while ((got = read(file_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<std::size_t>(got));
    close(file_);
    return text_;
}

sim::Terminal &TerminalTest::make_terminal(sim::Layout layout) {
    terminal_ = std::make_unique<sim::Terminal>(layout);
    return *terminal_;
}

void TerminalTest::TearDown() {
    closeport();
    // A power-control descriptor left by a test that only powered the module.
    if (setio >= 0) close(setio);
    setio = -1;
    terminal_.reset();
}

void OpenLine::SetUp() {
    if (opening_ == Opening::openport) {
        ASSERT_EQ(openport("/dev/ttyMSM0"), 0) << "the line does not open";
    } else {
        ASSERT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), 0) << "the line does not open";
    }
}

void OpenLine::TearDown() {
    // Comes first because the base TearDown destroys the terminal that this reference names.
    terminal.detach();
    TerminalTest::TearDown();
}

FailingLine::FailingLine(Fault fault) : saved_port_(g_port) {
    if (pipe2(ends_, fault == writes_never_taken ? O_NONBLOCK : 0) != 0) std::abort();
    if (fault == writes_never_taken) {
        unsigned char fill[4096] = {};
        // Fills the pipe until a write fails; without O_NONBLOCK the last write would block
        // forever, as nobody reads the other end.
        while (write(ends_[1], fill, sizeof fill) > 0) {
        }
    }
    g_port = fault == writes_fail ? ends_[0] : ends_[1];
}

FailingLine::~FailingLine() {
    // Restored before the ends are closed, so g_port does not name a closed descriptor.
    g_port = saved_port_;
    close(ends_[0]);
    close(ends_[1]);
}

Bytes pending_input() {
    unsigned char rest[50];
    int got = readbuf(rest, sizeof rest);
    // A zero or negative result from readbuf yields an empty vector.
    return Bytes(rest, rest + (got > 0 ? got : 0));
}

bool split_frames(sim::Family family, const Bytes &stream, std::vector<Bytes> &frames) {
    // The reader's length byte counts what follows it; the Magic PL counts
    // the parameters, between the 5 bytes in front and checksum and end mark.
    const bool reader = family == sim::Family::reader;
    const std::size_t front = reader ? 2 : 5;
    const std::uint8_t header = reader ? 0xA0 : 0xBB;
    std::size_t at = 0;
    while (at + front <= stream.size() && stream[at] == header) {
        const std::size_t length = reader ? static_cast<std::size_t>(stream[at + 1]) + 2
                                          : static_cast<std::size_t>(stream[at + 3] << 8 | stream[at + 4]) + 7;
        if (at + length > stream.size()) break;
        frames.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + length));
        at += length;
    }
    return at == stream.size();
}

std::vector<std::string> scanner_log(const std::string &captured) {
    // liblog on Linux prints "ScannerJNI E 12-18 09:20:28  3236  3236 messa=11".
    std::vector<std::string> lines;
    std::istringstream in(captured);
    std::string line;
    const std::string tag = "ScannerJNI ";
    while (std::getline(in, line)) {
        // The sample line above becomes "E messa=11": the level is kept, while date, time and both
        // ids are read only to skip them. Lines without the tag are dropped.
        std::size_t at = line.find(tag);
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + tag.size()));
        std::string level, date, time, pid, tid;
        fields >> level >> date >> time >> pid >> tid;
        // One blank separates the thread id from the message, whose own
        // leading blanks stay.
        std::string message;
        std::getline(fields, message);
        if (!message.empty() && message[0] == ' ') message.erase(0, 1);
        lines.push_back(level + " " + message);
    }
    return lines;
}

} // namespace tagwell::testing
