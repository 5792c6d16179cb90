// The simulator's, the dissector's and tagwell.frames' own frame constants
// against the library's: each side keeps its own, so that a slip on one is
// not copied to the other, and this test keeps them equal.
#include <gtest/gtest.h>

#include <tagwell/reader.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "magic/constants.h"
#include "magic/verdict.h"
#include "reader/verdict.h"
#include "sim/protocol.h"

#if !defined(TAGWELL_DISSECTOR) || !defined(TAGWELL_JAVA_FRAME)
#error "TAGWELL_DISSECTOR and TAGWELL_JAVA_FRAME name the Lua dissector and Frame.java"
#endif

namespace {

namespace protocol = tagwell::protocol;

TEST(Protocol, SimulatorKeepsTheLibrarysFrameBounds) {
    EXPECT_EQ(protocol::kReaderHeader, tagwell::reader::kFrames.header);
    EXPECT_EQ(protocol::kReaderHead, static_cast<std::size_t>(tagwell::reader::kFrames.head));
    EXPECT_EQ(protocol::kReaderLongestFrame, static_cast<std::size_t>(tagwell::reader::kFrames.longest));
    EXPECT_EQ(protocol::kMagicHeader, tagwell::magic::kFrames.header);
    EXPECT_EQ(protocol::kMagicHead, static_cast<std::size_t>(tagwell::magic::kFrames.head));
    EXPECT_EQ(protocol::kMagicLongestFrame, static_cast<std::size_t>(tagwell::magic::kFrames.longest));
    EXPECT_EQ(protocol::kMagicEndMark, tagwell::magic::kEndMark);
    EXPECT_EQ(protocol::kBufferCapacity, static_cast<std::size_t>(READER_FRAME_MAX));
    EXPECT_EQ(protocol::kBufferCapacity, static_cast<std::size_t>(tagwell::magic::kBufferSize));
}

// The constants a source file defines as "<lead>NAME = number": the lead
// at the start of a line (line_start) or anywhere in it, NAME in capitals
// and underscores, the number decimal or 0x-prefixed hexadecimal.
std::map<std::string, long> constants_of(const char *path, const std::string &lead, bool line_start) {
    std::ifstream in(path);
    std::map<std::string, long> constants;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(lead);
        if (at == std::string::npos || (line_start && at != 0)) continue;
        std::size_t end = at + lead.size();
        const std::size_t name_at = end;
        while (end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        if (end == name_at || line.compare(end, 3, " = ") != 0) continue;
        const std::string name = line.substr(name_at, end - name_at);
        const char *number = line.c_str() + end + 3;
        if (!std::isdigit(static_cast<unsigned char>(*number))) continue;
        char *after = nullptr;
        const long value = std::strtol(number, &after, 0);
        if (std::isalnum(static_cast<unsigned char>(*after)) || *after == '_') continue;
        constants[name] = value;
    }
    return constants;
}

// The dissector's "local NAME = value" constants.
std::map<std::string, long> dissector_constants() { return constants_of(TAGWELL_DISSECTOR, "local ", true); }

TEST(Protocol, DissectorKeepsTheLibrarysFrameBounds) {
    std::map<std::string, long> lua = dissector_constants();
    const std::map<std::string, long> library = {
        {"READER_HEADER", tagwell::reader::kFrames.header},
        {"READER_HEAD", tagwell::reader::kFrames.head},
        {"READER_LONGEST_FRAME", tagwell::reader::kFrames.longest},
        {"MAGIC_HEADER", tagwell::magic::kFrames.header},
        {"MAGIC_HEAD", tagwell::magic::kFrames.head},
        {"MAGIC_LONGEST_FRAME", tagwell::magic::kFrames.longest},
        {"MAGIC_END", tagwell::magic::kEndMark},
    };
    for (const auto &[name, value] : library) {
        ASSERT_EQ(lua.count(name), 1u) << TAGWELL_DISSECTOR " has no local " << name;
        EXPECT_EQ(lua[name], value) << name;
    }
}

// tagwell.frames.Frame's "static final int NAME = value" constants, which
// apps that split Read's bytes themselves rely on.
TEST(Protocol, JavaFrameKeepsTheLibrarysLongestFrames) {
    std::map<std::string, long> java = constants_of(TAGWELL_JAVA_FRAME, "static final int ", false);
    const std::map<std::string, long> library = {
        {"READER_LONGEST", tagwell::reader::kFrames.longest},
        {"MAGIC_LONGEST", tagwell::magic::kFrames.longest},
    };
    for (const auto &[name, value] : library) {
        ASSERT_EQ(java.count(name), 1u) << TAGWELL_JAVA_FRAME " has no constant " << name;
        EXPECT_EQ(java[name], value) << name;
    }
}

} // namespace
