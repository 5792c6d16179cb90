// Row 8: what the line capture (TAGWELL_CAPTURE) costs an exchange. The same
// exchange runs with the capture on and off, in short blocks that alternate,
// each block a session of its own (the capture is decided as the line
// opens), so that both see the same machine; the figure is the median of the
// ratios of neighbouring blocks' medians, which a machine whose load drifts
// moves least.
//
//   umockdev-wrapper build-bench/bench/tagwell_bench_capture [--short]
//
// 8a: GetOutputPower through Java (one write of the capture a call, as the
// call lock lets go); 8b: the same exchange from C, GetOutputPower and
// readbuf (one write at the end of each, the worst case). Prints "ROW" lines
// as tagwell_bench_table does; a broken exchange prints FAILED and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "bench/modules.h"
#include "bench/table.h"

using namespace tagwell::bench;
namespace sim = tagwell::sim;

namespace {

std::string us(double value) { return fixed(value, 1) + " us"; }

constexpr double kTarget = 1.10;

struct Figures {
    std::vector<double> on; // every exchange's time
    std::vector<double> off;
    std::vector<double> ratios; // a block on against the block off after it
    std::string broken;
};

// Runs exchange count times a block, for rounds pairs of blocks, with the
// capture going to file in every other block.
template <typename Exchange> Figures alternate(const std::string &file, int rounds, int count, Exchange exchange) {
    Figures figures;
    std::vector<double> block;
    double block_on = 0;
    for (int round = 0; round < rounds * 2 && figures.broken.empty(); ++round) {
        const bool on = round % 2 == 0;
        if (on) {
            setenv("TAGWELL_CAPTURE", file.c_str(), 1);
        } else {
            unsetenv("TAGWELL_CAPTURE");
        }
        if (openportserial(nullptr, TAGWELL_RATE_115200) != 0) {
            figures.broken = "cannot open the simulated tty";
            break;
        }
        Cleantemp();
        block.clear();
        for (int i = 0; i < count + 5; ++i) {
            const auto start = Clock::now();
            const bool ok = exchange();
            const double took = microseconds(Clock::now() - start);
            if (!ok) {
                figures.broken = "no complete reply";
                break;
            }
            if (i >= 5) {
                (on ? figures.on : figures.off).push_back(took);
                block.push_back(took);
            }
        }
        closeport();
        if (on) {
            block_on = median(block);
        } else if (figures.broken.empty()) {
            figures.ratios.push_back(block_on / median(block));
        }
    }
    unsetenv("TAGWELL_CAPTURE");
    return figures;
}

Row row(const Run &run, const std::string &id, const std::string &what, const Figures &figures,
        const std::string &file) {
    if (!figures.broken.empty()) return failed(id, what, figures.broken);
    // The capture must have recorded what it was asked to.
    FILE *capture = std::fopen(file.c_str(), "rb");
    long size = 0;
    if (capture != nullptr) {
        std::fseek(capture, 0, SEEK_END);
        size = std::ftell(capture);
        std::fclose(capture);
    }
    // About 50 bytes of blocks a chunk, two chunks an exchange.
    const long least = static_cast<long>(figures.on.size()) * 2 * 48;
    if (size < least)
        return failed(id, what,
                      "the capture holds " + std::to_string(size) + " bytes, not the " + std::to_string(least) +
                          " or more of its exchanges");
    const double on = median(figures.on);
    const double off = median(figures.off);
    const double ratio = median(figures.ratios);
    return Row{id, what, us(on), "capture off " + us(off), fixed(ratio, 3), "<= 1.10", run.judged(ratio <= kTarget)};
}

} // namespace

int main(int argc, char **argv) {
    Run run;
    run.short_run = (argc > 1 && std::strcmp(argv[1], "--short") == 0) ||
                    (std::getenv("TAGWELL_BENCH_SHORT") && std::strcmp(std::getenv("TAGWELL_BENCH_SHORT"), "1") == 0);
    const char *folder = std::getenv("TMPDIR");
    const std::string file = std::string(folder && *folder ? folder : "/tmp") + "/tagwell-bench-capture-" +
                             std::to_string(getpid()) + ".pcapng";

    sim::Terminal terminal;
    ReaderModule module;
    terminal.attach(module);
    const int rounds = run.iterations(100, 3);
    const int count = run.iterations(40, 10);

    JNIEnv *env = jvm();
    jobject reader = new_object("android/hardware/uhf/reader");
    jmethodID get_output_power = method_of(reader, "GetOutputPower", "(I)I");
    const std::string java_what = "line capture on / off, GetOutputPower via Java";
    if (get_output_power == nullptr) {
        print(unavailable("8a", java_what));
    } else {
        const Figures figures = alternate(file, rounds, count, [&] {
            const jint power = env->CallIntMethod(reader, get_output_power, 1);
            check_java("GetOutputPower");
            return power == ReaderModule::kPower;
        });
        print(row(run, "8a", java_what, figures, file));
    }
    unlink(file.c_str());

    const Figures figures = alternate(file, rounds, count, [] {
        GetOutputPower(0x01);
        return readbuf(buf, 6) == 6 && IsCheckSum(buf, 5) && buf[4] == ReaderModule::kPower;
    });
    print(row(run, "8b", "line capture on / off, GetOutputPower + readbuf from C", figures, file));
    unlink(file.c_str());

    terminal.detach();
    return any_failed() ? 1 : 0;
}
