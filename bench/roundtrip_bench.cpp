// What the library costs beside the line: building frames, and a whole
// request and reply over a pty with a simulated module answering at once.
// Run under umockdev-wrapper: umockdev-wrapper build/bench/tagwell_bench
#include <benchmark/benchmark.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>

#include "sim/line/frames.h"
#include "sim/line/terminal.h"

namespace {

void BuildReaderFrame(benchmark::State &state) {
    unsigned char payload[45] = {};
    for (auto _ : state) benchmark::DoNotOptimize(MakeMessageData(0x01, 0x82, payload, 45));
}
BENCHMARK(BuildReaderFrame);

void BuildMagicFrame(benchmark::State &state) {
    unsigned char payload[45] = {};
    for (auto _ : state) benchmark::DoNotOptimize(MagicMakeMessageData(0x49, payload, 45));
}
BENCHMARK(BuildMagicFrame);

// Answers GetOutputPower with a 6-byte reply as soon as the 5 bytes are in.
class PowerModule : public tagwell::sim::Module {
public:
    std::vector<tagwell::sim::Bytes> on_receive(const tagwell::sim::Bytes &received) override {
        pending_ += received.size();
        std::vector<tagwell::sim::Bytes> replies;
        for (; pending_ >= 5; pending_ -= 5) replies.push_back(tagwell::sim::reader_frame(0x01, 0x77, {30}));
        return replies;
    }

private:
    std::size_t pending_ = 0;
};

void ReaderRoundTrip(benchmark::State &state) {
    tagwell::sim::Terminal terminal;
    PowerModule module;
    terminal.attach(module);
    if (openportserial(nullptr, TAGWELL_RATE_115200) != 0) {
        state.SkipWithError("cannot open the simulated tty");
        return;
    }
    for (auto _ : state) {
        GetOutputPower(0x01);
        if (readbuf(buf, 6) != 6 || !IsCheckSum(buf, 5)) {
            state.SkipWithError("no complete reply");
            break;
        }
    }
    closeport();
    terminal.detach();
}
BENCHMARK(ReaderRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
