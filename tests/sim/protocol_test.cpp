// The simulator's, the dissector's and tagwell.frames' own frame constants
// against the library's: each side keeps its own, so that a slip on one is
// not copied to the other, and this test keeps them equal.
#include <gtest/gtest.h>

#include <tagwell/reader.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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

// The constants a source file defines by the pattern's two groups: a name
// and a number.
std::map<std::string, long> constants_of(const char *path, const char *pattern) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::map<std::string, long> constants;
    const std::regex constant(pattern);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), constant); it != std::sregex_iterator(); ++it) {
        constants[(*it)[1]] = std::stol((*it)[2], nullptr, 0);
    }
    return constants;
}

// The dissector's "local NAME = value" constants.
std::map<std::string, long> dissector_constants() {
    return constants_of(TAGWELL_DISSECTOR, R"(\nlocal ([A-Z_]+) = (0x[0-9A-Fa-f]+|[0-9]+)\b)");
}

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
    std::map<std::string, long> java = constants_of(TAGWELL_JAVA_FRAME,
                                                    R"(static final int ([A-Z_]+) = (0x[0-9A-Fa-f]+|[0-9]+);)");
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
