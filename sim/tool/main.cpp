// tagwell-sim: runs a program inside a simulated terminal, with a simulated
// UHF module on its serial line. See usage() in options.cpp.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/line/pacing.h"
#include "sim/line/terminal.h"
#include "sim/tool/capture.h"
#include "sim/tool/modules.h"
#include "sim/tool/options.h"
#include "sim/tool/replay.h"
#include "sim/tool/tag_file.h"
#include "sim/tool/trace.h"

extern char **environ;

namespace {

using namespace tagwell::sim;
using namespace tagwell::sim::tool;

constexpr const char *kPreload = "libumockdev-preload.so.0";
constexpr int kUsageError = 2;
constexpr int kCannotRun = 127;

bool under_preload() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
#define TAGWELL_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAGWELL_SIM_ASAN 1
#endif
#endif

// Starts this program again with umockdev's preload in front, as
// umockdev-wrapper does; returns only when that fails.
void reexec_under_preload(char **argv) {
    const char *preload = std::getenv("LD_PRELOAD");
    std::string value = kPreload;
    if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
#ifdef TAGWELL_SIM_ASAN
    // The sanitizer's runtime would refuse to come after the preload.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string options = "verify_asan_link_order=0";
    if (asan != nullptr && *asan != '\0') options += std::string(":") + asan;
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "tagwell-sim: cannot restart under umockdev's preload: %s\n", std::strerror(errno));
}

// Wraps the module: what goes in and out is traced on the way.
class Traced : public Module {
public:
    Traced(Module &inner, Trace &trace) : inner_(inner), trace_(trace) {}
    std::vector<Chunk> on_receive_timed(const Bytes &received) override {
        trace_.to_module(received);
        std::vector<Chunk> chunks = inner_.on_receive_timed(received);
        trace_.from_module(chunks);
        return chunks;
    }
    std::vector<Chunk> on_tick() override {
        std::vector<Chunk> chunks = inner_.on_tick();
        trace_.from_module(chunks);
        return chunks;
    }
    void crossed(const Chunk &chunk, std::size_t bytes) override { inner_.crossed(chunk, bytes); }

private:
    Module &inner_;
    Trace &trace_;
};

// Prints the power-control requests and "/dev/scan" writes as they come.
class PowerWatch {
public:
    PowerWatch(Terminal &terminal, Trace &trace)
        : thread_([this, &terminal, &trace] {
              std::size_t seen = 0;
              // One pass more once stopped, for what came just before the program ended.
              for (bool last = false; !last;) {
                  last = stop_;
                  terminal.wait_for_power_requests(seen + 1, milliseconds(last ? 0 : 20));
                  std::vector<PowerRequest> requests = terminal.power_requests();
                  for (; seen < requests.size(); ++seen) trace.power(requests[seen]);
                  std::string written = terminal.scan_writes(milliseconds(1));
                  if (!written.empty()) trace.scan(written);
              }
          }) {}
    ~PowerWatch() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --fault hangup / remove-tty: the line ends a while after the program first
// writes to it, as the terminal's would. The module goes with it; the
// program's descriptor sees the hang-up, since the program holds no master
// end of its own.
class LineEnding : public Module {
public:
    LineEnding(Module &inner, Terminal &terminal, const std::string &tty, const Fault &fault, Trace *trace)
        : inner_(inner), thread_([this, &terminal, tty, fault, trace] {
              std::unique_lock<std::mutex> lock(mutex_);
              changed_.wait(lock, [this] { return stop_ || first_write_; });
              if (stop_) return;
              const Clock::time_point end = *first_write_ + fault.line_end_after;
              if (changed_.wait_until(lock, end, [this] { return stop_; })) return;
              lock.unlock();
              // The module's thread is ended first: nothing crosses a line that is gone.
              terminal.detach();
              const bool remove = fault.line_end == LineEnd::remove_tty;
              if (trace != nullptr) trace->note(remove ? "the tty " + tty + " goes away" : "the line hangs up");
              if (remove)
                  terminal.remove_tty(tty);
              else
                  terminal.hang_up(tty);
              ended_ = true;
          }) {}
    ~LineEnding() { stop(); }
    LineEnding(const LineEnding &) = delete;
    LineEnding &operator=(const LineEnding &) = delete;

    std::vector<Chunk> on_receive_timed(const Bytes &received) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!first_write_) {
                first_write_ = Clock::now();
                changed_.notify_all();
            }
        }
        return inner_.on_receive_timed(received);
    }
    std::vector<Chunk> on_tick() override { return inner_.on_tick(); }

    // Ends the wait for the line's end, if it has not come.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    // Whether the line ended (once stop() has returned).
    bool ended() const { return ended_; }

private:
    Module &inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::optional<Clock::time_point> first_write_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The descriptors open in this process, in order.
std::vector<int> open_descriptors() {
    std::vector<int> found;
    if (DIR *listing = opendir("/proc/self/fd")) {
        const int own = dirfd(listing);
        while (const dirent *entry = readdir(listing)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) found.push_back(fd);
        }
        closedir(listing);
    } else {
        const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 0; fd < limit; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) found.push_back(fd);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What tagwell-sim was started with: the program gets these descriptors and
// none of the simulator's own (the ttys' master ends above all, which would
// keep the program's line from ever hanging up).
std::vector<int> g_inherited;

std::atomic<pid_t> g_child{0};

void pass_on(int signal) {
    const pid_t child = g_child;
    if (child > 0) kill(child, signal);
}

// Whether program names a file that can be run, looked up on PATH as
// posix_spawnp would; errno tells why not. Asked first, since a spawn under
// an emulator (qemu-user) may report a failed exec only as status 127.
bool runnable(const std::string &program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    int why = ENOENT;
    for (std::size_t start = 0; start <= directories.size();) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (errno != ENOENT && errno != ENOTDIR) why = errno;
        start = end + 1;
    }
    errno = why;
    return false;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kCannotRun;
}

void end_program_at_divergence() {
    const pid_t child = g_child;
    if (child > 0) kill(child, SIGTERM);
}

// The terminal, or with --tty a plain machine: the module's tty, and the
// terminal's other devices as nodes that do not open, so that nothing falls
// through to the machine's own /dev.
Layout layout_of(const Options &options) {
    Layout layout;
    if (!options.tty_given) return layout;
    const struct {
        const char *path;
        Node *node;
    } ttys[] = {{"/dev/ttyMSM0", &layout.tty_msm0}, {"/dev/ttyMT1", &layout.tty_mt1}, {"/dev/ttyS4", &layout.tty_s4}};
    bool terminal_tty = false;
    for (const auto &tty : ttys) {
        const bool module_tty = options.tty == tty.path;
        *tty.node = module_tty ? Node::present : Node::unopenable;
        terminal_tty = terminal_tty || module_tty;
    }
    if (!terminal_tty) layout.extra_ttys.push_back(options.tty);
    if (!options.power_control) layout.msm_io_zel = layout.scan = Node::unopenable;
    return layout;
}

// What became of the tag answers on a paced line: an app too slow for its
// stream shows here. unread: the bytes left in the line when the program ended.
void report_line(const SimulatedModule &simulated, const Terminal &terminal, std::size_t unread) {
    const std::size_t crossed = simulated.framed().tag_answers_crossed();
    const std::size_t lost = simulated.framed().tag_answers_lost();
    if (crossed == 0 && lost == 0 && terminal.lost_bytes() == 0) return;
    const std::size_t left = simulated.framed().tag_answers_among_last(unread);
    std::fprintf(stderr,
                 "tagwell-sim: the module sent %zu tag answers: %zu read by the program, %zu left unread in the line, "
                 "%zu lost bytes on a full line%s\n",
                 crossed + lost, crossed - left, left, lost,
                 lost > 0 ? " (the program did not read them in time)" : "");
}

int run(const Options &options, const std::vector<TagEntry> *tags, const Bytes &image,
        std::optional<ReplayScript> script, std::FILE *record) {
    const std::string tty = options.tty;
    Terminal terminal(layout_of(options));
    // A replay keeps the capture's own pace. A paced line is a UART's: what
    // the program does not read in time is lost once the line is full.
    const bool paced = !options.unpaced && !script;
    terminal.line_paced(paced);
    terminal.overrun_when_full(paced);
    // What the program leaves unread stays in the line, to be counted at its end.
    if (paced) terminal.keep_own_end(tty);
    std::unique_ptr<SimulatedModule> simulated;
    std::optional<Replay> replay;
    Module *module = nullptr;
    const Family family = script ? script->family : options.family;
    if (script) {
        const int master = terminal.master(tty);
        replay.emplace(
            std::move(*script), options.fast, [master] { return line_rate(master); }, stderr, end_program_at_divergence,
            options.loose);
        module = &*replay;
    } else {
        simulated = make_module(options, tags, image, terminal);
        module = &simulated->module();
    }
    std::optional<Recorder> recorder;
    if (record != nullptr) {
        recorder.emplace(record, terminal.master(tty), tty);
        terminal.tap(&*recorder);
    }
    std::optional<Trace> trace;
    std::optional<Traced> traced;
    std::optional<PowerWatch> watch;
    if (options.trace) {
        trace.emplace(family, stderr, simulated ? simulated->image_size() : 0);
        std::string what = std::string(family == Family::reader ? "a reader module" : "a Magic module") +
                           (options.boot_loader ? " in its boot loader" : "") + " on \"" + tty + "\"" +
                           (options.tty_given && !options.power_control ? ", without power control" : "");
        if (replay)
            what += ", answering from " + options.replay_file + (options.loose ? " loosely" : "") +
                    (options.fast ? " at once" : "");
        if (tags != nullptr) what += ", " + std::to_string(tags->size()) + " tags from " + options.tags_file;
        if (!replay) {
            const ModuleTimes times = module_times(options);
            what += std::string(paced ? ", paced line" : ", unpaced line") + ", " + std::to_string(times.round_ms) +
                    " ms a round, " + std::to_string(times.tag_ms) + " ms a tag";
        }
        for (const std::string &fault : options.fault_names) what += ", fault " + fault;
        if (record != nullptr) what += ", recorded to " + options.record_file;
        trace->note(what);
        traced.emplace(*module, *trace);
        // A plain machine has no power device to watch.
        if (!options.tty_given || options.power_control) watch.emplace(terminal, *trace);
    }
    Module *attached = traced ? &*traced : module;
    std::optional<LineEnding> ending;
    if (options.fault.line_end != LineEnd::none && !replay) {
        ending.emplace(*attached, terminal, tty, options.fault, trace ? &*trace : nullptr);
        attached = &*ending;
    }
    terminal.attach(*attached, tty);

    std::vector<char *> argv;
    for (const std::string &word : options.program) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    // Ctrl-C reaches the program directly, as the terminal's foreground
    // group; a termination asked of tagwell-sim is passed on.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGTERM, pass_on);
    std::signal(SIGHUP, pass_on);
    if (!runnable(options.program[0])) {
        std::fprintf(stderr, "tagwell-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        terminal.detach();
        return kCannotRun;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Every number but the inherited ones is closed in the child, open or
    // not: another thread (umockdev's, GLib's, a sanitizer's) may open a
    // descriptor without O_CLOEXEC while the program starts.
    int next = STDERR_FILENO + 1;
    for (const int fd : g_inherited) {
        for (; next < fd; ++next) posix_spawn_file_actions_addclose(&actions, next);
        next = std::max(next, fd + 1);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, next);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "tagwell-sim: cannot run %s: %s\n", argv[0], std::strerror(spawned));
        terminal.detach();
        return kCannotRun;
    }
    g_child = child;
    int status = 0;
    if (replay) {
        // A program that left the capture was asked to end; one that does
        // not within kGrace is ended.
        constexpr milliseconds kGrace(3000);
        std::optional<Clock::time_point> asked;
        for (;;) {
            const pid_t ended = waitpid(child, &status, WNOHANG);
            if (ended == child || (ended < 0 && errno != EINTR)) break;
            if (replay->diverged() && !asked) asked = Clock::now();
            if (asked && Clock::now() - *asked > kGrace) kill(child, SIGKILL);
            std::this_thread::sleep_for(milliseconds(10));
        }
    } else {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    g_child = 0;
    if (ending) ending->stop();
    const int result = exit_status(status);
    if (trace) trace->note(options.program[0] + " ended with status " + std::to_string(result));
    watch.reset();
    // What the program wrote last may still be in the line: the module takes
    // it, unless the line is gone.
    if (!ending || !ending->ended()) terminal.wait_until_taken(milliseconds(2000), tty);
    terminal.detach();
    terminal.tap(nullptr);
    if (recorder && recorder->failed())
        std::fprintf(stderr, "tagwell-sim: the capture %s could not be written whole\n", options.record_file.c_str());
    if (replay && !replay->finish()) return kDivergedStatus;
    if (paced) report_line(*simulated, terminal, terminal.take_unread(tty));
    return result;
}

} // namespace

int main(int argc, char **argv) {
    g_inherited = open_descriptors();
    const Parsed parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.help) {
        std::fputs(usage(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tagwell-sim: %s\n(tagwell-sim --help shows the options)\n", parsed.error.c_str());
        return kUsageError;
    }
    std::optional<TagFile> tags;
    if (!parsed.options.tags_file.empty()) {
        tags = read_tag_file(parsed.options.tags_file);
        if (!tags->error.empty()) {
            std::fprintf(stderr, "tagwell-sim: tag file %s: %s\n", parsed.options.tags_file.c_str(),
                         tags->error.c_str());
            return kUsageError;
        }
    }
    Bytes image;
    if (parsed.options.boot_loader) {
        if (parsed.options.image_file.empty()) {
            image = default_image();
        } else {
            const std::string error = read_image(parsed.options.image_file, image);
            if (!error.empty()) {
                std::fprintf(stderr, "tagwell-sim: image %s: %s\n", parsed.options.image_file.c_str(), error.c_str());
                return kUsageError;
            }
        }
    }
    std::optional<ReplayScript> script;
    if (!parsed.options.replay_file.empty()) {
        const Capture capture = read_capture(parsed.options.replay_file);
        std::optional<Family> family = family_of(capture);
        if (parsed.options.module_given) family = parsed.options.family;
        const char *error = !capture.error.empty() ? capture.error.c_str()
                            : !family              ? "holds no frame the library sent"
                                                   : nullptr;
        if (error != nullptr) {
            std::fprintf(stderr, "tagwell-sim: capture %s: %s\n", parsed.options.replay_file.c_str(), error);
            return kUsageError;
        }
        script = make_script(capture, *family);
    }
    if (!under_preload()) {
        reexec_under_preload(argv);
        return kCannotRun;
    }
    std::FILE *record = nullptr;
    if (!parsed.options.record_file.empty()) {
        record = std::fopen(parsed.options.record_file.c_str(), "wbe");
        if (record == nullptr) {
            std::fprintf(stderr, "tagwell-sim: --record %s: %s\n", parsed.options.record_file.c_str(),
                         std::strerror(errno));
            return kUsageError;
        }
    }
    return run(parsed.options, tags ? &tags->tags : nullptr, image, std::move(script), record);
}
