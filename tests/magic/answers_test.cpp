// Every call gets its own answer, through the Java class against a simulated
// Magic module: settings read and written beside a continuous inventory,
// whose every notification still reaches Read; an answer in 1-byte pieces;
// an error answer in place of a longer one, taken once its last byte came;
// the held frames' overflow, and Clean emptying them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tagwell/link.h>

#include "sim/modules/magic_module.h"
#include "tests/support/jvm.h"

using namespace tagwell::testing;
using tagwell::sim::Chunk;
using tagwell::sim::MagicModule;
using tagwell::sim::MagicState;

namespace {

class MagicAnswers : public MagicJavaTest {
protected:
    jint get_channel() { return call_int(object, "GetChannel", "()I"); }
};

TEST_F(MagicAnswers, SettingsBesideAContinuousInventoryAnswerRightAndReadKeepsEveryNotification) {
    // A stream that runs until the test stops it, so that the settings meet
    // it however slowly this machine runs them.
    MagicModule &module = put_on_line<MagicModule>();
    module.edit([](MagicState &s) {
        s.round_interval = milliseconds(5);
        s.round_limit = 0xFFFF;
    });
    const MagicState state = module.state();
    const Bytes round = concat(
        {tagwell::sim::magic_notification(state.field[0]), tagwell::sim::magic_notification(state.field[1])});
    ASSERT_EQ(call_int(object, "MultiInventory", "(I)I", 0xFFFF), RESULT_OK);

    // Settings written and read while the stream runs, each followed by a
    // Read of what came meanwhile.
    Bytes stream;
    jbyteArray destination = java_bytes(4096);
    constexpr int kExchanges = 12;
    for (int exchange = 0; exchange < kExchanges; ++exchange) {
        const int channel = exchange % 7;
        ASSERT_EQ(call_int(object, "SetChannel", "(I)I", channel), RESULT_OK) << exchange;
        ASSERT_EQ(get_channel(), channel) << exchange;
        ASSERT_EQ(call_int(object, "SetTransmissionPower", "(I)I", 2000 + exchange), 0) << exchange;
        ASSERT_EQ(call_int(object, "GetTransmissionPower", "()I"), 2000 + exchange) << exchange;
        const jint read = call_int(object, "Read", "([BII)I", destination, 0, 4096);
        ASSERT_GE(read, 0);
        const Bytes all = bytes_of(destination);
        stream.insert(stream.end(), all.begin(), all.begin() + read);
    }
    ASSERT_GT(module.state().rounds_left, 0) << "the stream still ran when the settings were done";
    ASSERT_EQ(call_int(object, "StopMultiInventory", "()I"), RESULT_OK);
    const Bytes rest = drain_through_java();
    stream.insert(stream.end(), rest.begin(), rest.end());

    // Every round the module ran, two notifications each, whole and in
    // order, and nothing else.
    const int rounds = module.state().rounds_run;
    ASSERT_GT(rounds, 1);
    std::vector<Bytes> frames;
    ASSERT_TRUE(split_frames(Family::magic, stream, frames));
    ASSERT_EQ(frames.size(), 2u * static_cast<std::size_t>(rounds));
    EXPECT_EQ(stream, [&] {
        Bytes all;
        for (int i = 0; i < rounds; ++i) all.insert(all.end(), round.begin(), round.end());
        return all;
    }());
}

TEST_F(MagicAnswers, AScanAnswerInOneBytePiecesIsTakenWhole) {
    MagicModule &module = put_on_line<MagicModule>();
    module.set_fault(Fault::in_pieces(milliseconds(3), 1));
    jbyteArray result = java_bytes(22, 0xA5);
    EXPECT_EQ(call_int(object, "TestRssi", "([B)I", result), RESULT_OK);
    const auto table = module.state().rssi;
    EXPECT_EQ(bytes_of(result), Bytes(table.begin(), table.end()));
    module.edit([](MagicState &s) { s.channel = 4; });
    EXPECT_EQ(get_channel(), 4) << "nothing of the scan is left to spoil the next call";
}

// Answers the first command with an error frame, then, after a pause shorter
// than the 2 s a wait may last, with a frame the test recognises: a wait that
// did not end at the error frame would still be running when it is written.
class ErrorThenLater : public tagwell::sim::Module {
public:
    std::vector<Chunk> on_receive_timed(const Bytes &received) override {
        if (answered_ || received.empty()) return {};
        answered_ = true;
        return {Chunk{hex("BB 01 FF 00 01 17 18 7E"), milliseconds(0)}, Chunk{kLater, milliseconds(1500)}};
    }
    const Bytes kLater = tagwell::sim::magic_frame(0x02, 0x22, hex("00 01 C8"));

private:
    bool answered_ = false;
};

TEST_F(MagicAnswers, AnErrorAnswerInPlaceOfALongerOneEndsTheCallOnceItCame) {
    ErrorThenLater &module = put_on_line<ErrorThenLater>();
    jbyteArray result = java_bytes(4, 0xA5);
    EXPECT_EQ(call_int(object, "GetParameter", "([B)I", result), RESULT_FAIL) << "never the error code";
    const auto returned = Clock::now();
    EXPECT_EQ(bytes_of(result), Bytes(4, 0xA5));
    // The frame written 1.5 s after the error answer is Read's: the call
    // had returned before it was written, and did not take it.
    EXPECT_EQ(to_hex(read_through_java(module.kLater.size(), scaled(milliseconds(3000)))), to_hex(module.kLater));
    EXPECT_GT(terminal.last_write(), returned);
}

TEST_F(MagicAnswers, ValueAndStatusMethodsFailOnTheErrorAnswer) {
    struct Row {
        const char *name;
        const char *signature;
        jint argument;
    };
    const Row rows[] = {{"GetChannel", "()I", 0},
                        {"SetSelect", "(I)I", 1},
                        {"SetContinuousCarrier", "(I)I", 1},
                        {"SetTransmissionPower", "(I)I", 2000},
                        {"SetAutoFrequencyHopping", "(I)I", 1},
                        {"StopMultiInventory", "()I", 0},
                        {"SetChannel", "(I)I", 2},
                        {"SetFrequency", "(I)I", 1},
                        {"SetQuery", "(I)I", 0x1020},
                        {"Query", "()I", 0}};
    for (const Row &row : rows) {
        terminal.send(hex("BB 01 FF 00 01 17 18 7E"));
        const jint result = row.argument == 0 && std::string(row.signature) == "()I"
                                ? call_int(object, row.name, row.signature)
                                : call_int(object, row.name, row.signature, row.argument);
        EXPECT_EQ(result, RESULT_FAIL) << row.name;
    }
}

// Answers GetChannel with a flood of notifications in front of its answer.
class Flooding : public tagwell::sim::FramedModule {
public:
    explicit Flooding(int count) : FramedModule(tagwell::sim::Family::magic), count_(count) {}
    static Bytes notification(int n) {
        return tagwell::sim::magic_frame(0x02, 0x22,
                                         concat({hex("00 11 C8 30 00"),
                                                 Bytes(10, 0xE2),
                                                 {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
                                                 hex("12 34")}));
    }
    // The notifications are numbered on from one answer to the next.
    std::vector<Bytes> answer(const Bytes &) override {
        std::vector<Bytes> frames;
        for (int n = 0; n < count_; ++n) frames.push_back(notification(sent_++));
        frames.push_back(tagwell::sim::magic_reply(0xAA, {0x06}));
        return frames;
    }

private:
    int count_;
    int sent_ = 0;
};

TEST_F(MagicAnswers, HeldFramesOverflowOldestFirstWithOneLogLine) {
    // 900 notifications of 24 bytes, more than the 16 KB the library holds,
    // a hundred in front of each of nine answers: each call's wait reads a
    // hundred frames, well within its bound on an emulated, loaded machine.
    put_on_line<Flooding>(100);
    OutputCapture log(STDERR_FILENO);
    for (int call = 0; call < 9; ++call) EXPECT_EQ(get_channel(), 6) << "call " << call;
    const std::vector<std::string> lines = scanner_log(log.text());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.find("held frames full") != std::string::npos; }),
              1);

    std::vector<Bytes> frames;
    ASSERT_TRUE(split_frames(Family::magic, drain_through_java(), frames)) << "whole frames only";
    ASSERT_GT(frames.size(), 400u);
    ASSERT_LT(frames.size(), 900u);
    const int first = 900 - static_cast<int>(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(to_hex(frames[i]), to_hex(Flooding::notification(first + static_cast<int>(i)))) << i;
}

TEST_F(MagicAnswers, CleanEmptiesWhatWasHeld) {
    put_on_line<Flooding>(3);
    EXPECT_EQ(get_channel(), 6);
    EXPECT_EQ(call_int(object, "Clean", "()I"), 0);
    EXPECT_EQ(to_hex(drain_through_java()), "");
    EXPECT_GE(g_port, 0) << "the line stays open";
}

TEST_F(MagicAnswers, ReadSplitsAHeldFrameLargerThanItsSizeAndLosesNothing) {
    put_on_line<Flooding>(2);
    EXPECT_EQ(get_channel(), 6);
    jbyteArray destination = java_bytes(10);
    Bytes got;
    for (int i = 0; i < 3; ++i) {
        // 24-byte frames through Reads of 10: 10, 10, 4 (the rest of the first frame alone).
        const jint read = call_int(object, "Read", "([BII)I", destination, 0, 10);
        ASSERT_EQ(read, i < 2 ? 10 : 4);
        const Bytes all = bytes_of(destination);
        got.insert(got.end(), all.begin(), all.begin() + read);
    }
    EXPECT_EQ(to_hex(got), to_hex(Flooding::notification(0)));
    EXPECT_EQ(to_hex(drain_through_java()), to_hex(Flooding::notification(1)));
}

} // namespace
