#include "sim/line/terminal.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/line/listen_queue.h"
#include "sim/line/pacing.h"

namespace tagwell::sim {

namespace {

[[noreturn]] void fail(const char *what, const char *detail = "") {
    std::fprintf(stderr, "simulated terminal: %s %s\n", what, detail);
    std::abort();
}

std::string device_name(const std::string &path) { return path.substr(std::strlen("/dev/")); }

// A unix socket bound at the node's place: it exists, so the library's open()
// is not passed on to the machine's /dev, and open() on it fails with ENXIO.
void add_unopenable(const std::string &root, const std::string &path) {
    std::string dev = root + "/dev";
    mkdir(dev.c_str(), 0755);
    std::string where = root + path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (where.size() >= sizeof(address.sun_path)) fail("testbed path too long:", where.c_str());
    std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("cannot place an unopenable node at", where.c_str());
    close(fd);
}

// Waits up to timeout for input on fd; false on time-out.
// A signal does not end the wait early: the time it took still counts.
bool ready_for(int fd, short events, milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
        const int ready = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready > 0) return (p.revents & events) != 0;
        if (ready == 0 || errno != EINTR || left <= 0) return false;
    }
}

bool readable(int fd, milliseconds timeout) { return ready_for(fd, POLLIN, timeout); }

// The same for the module's end of a tty, which also waits out the time while
// the library's end is closed: poll then reports a bare hang-up at once,
// without input, and would not wait at all.
bool readable_when_open(int fd, milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
        const int ready = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready > 0 && (p.revents & POLLIN) != 0) return true;
        if (left <= 0) return false;
        if (ready > 0)
            std::this_thread::sleep_for(milliseconds(1)); // hung up: wait for a reopen
        else if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::vector<Chunk> Module::on_receive_timed(const Bytes &received) {
    std::vector<Chunk> chunks;
    for (Bytes &bytes : on_receive(received)) {
        chunks.push_back(Chunk{std::move(bytes), chunks.empty() ? milliseconds(0) : chunk_gap()});
    }
    return chunks;
}

struct Terminal::State {
    UMockdevTestbed *testbed = nullptr;
    UMockdevIoctlBase *power_handler = nullptr;
    std::map<std::string, int> masters;
    std::map<std::string, int> own_ends;

    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<PowerRequest> requests;

    std::thread peer;
    std::atomic<bool> stop_peer{false};
    LineTap *tap = nullptr;
    bool line_paced = false;
    std::atomic<Clock::rep> last_write{0};
    // The peer thread holds bytes it read that have not yet crossed a paced line.
    std::atomic<bool> taking{false};
    bool overrun = false;
    std::atomic<std::size_t> lost{0};

    std::thread flooder;
    std::atomic<bool> stop_flooder{false};

    // Closes the module's end of a tty. The number stays taken by /dev/null,
    // so that the testbed's own close at its end closes no other file.
    void close_master(const std::string &path) {
        auto found = masters.find(path);
        if (found == masters.end()) fail("no such tty in the testbed:", path.c_str());
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || dup2(null, found->second) < 0) fail("cannot close the master end of", path.c_str());
        close(null);
    }

    void add_tty(const std::string &root, const std::string &path, Node node, const char *subsystem) {
        if (node == Node::unopenable) {
            add_unopenable(root, path);
            return;
        }
        std::string name = device_name(path);
        std::string description = "P: /devices/virtual/" + std::string(subsystem) + "/" + name + "\nN: " + name +
                                  "\nE: SUBSYSTEM=" + subsystem + "\nE: DEVNAME=" + path + "\n";
        GError *error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, description.c_str(), &error))
            fail("cannot add", error ? error->message : path.c_str());
        int master = umockdev_testbed_get_dev_fd(testbed, path.c_str());
        if (master < 0) fail("no master end for", path.c_str());
        masters[path] = master;
    }

    static gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self) {
        auto *state = static_cast<State *>(self);
        PowerRequest request{umockdev_ioctl_client_get_request(client), 0, Clock::now()};
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        if (arg != nullptr && arg->data != nullptr && arg->data_len >= static_cast<gint>(sizeof(long)))
            std::memcpy(&request.argument, arg->data, sizeof(long));
        {
            // Notified under the mutex, so that the terminal's end, which takes
            // it, comes after the notification too.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->requests.push_back(request);
            state->recorded.notify_all();
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
};

Terminal::Terminal(Layout layout) : state_(std::make_unique<State>()) {
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr)
        fail("not inside umockdev-wrapper:", "run this program as `umockdev-wrapper PROGRAM`");
    state_->testbed = umockdev_testbed_new();
    gchar *root_dir = umockdev_testbed_get_root_dir(state_->testbed);
    std::string root = root_dir;
    g_free(root_dir);

    state_->add_tty(root, "/dev/ttyMSM0", layout.tty_msm0, "tty");
    state_->add_tty(root, "/dev/ttyMT1", layout.tty_mt1, "tty");
    state_->add_tty(root, "/dev/ttyS4", layout.tty_s4, "tty");
    for (const std::string &extra : layout.extra_ttys) state_->add_tty(root, extra, Node::present, "tty");
    state_->add_tty(root, "/dev/scan", layout.scan, "misc");
    state_->add_tty(root, "/dev/msm_io_zel", layout.msm_io_zel, "misc");

    if (layout.msm_io_zel == Node::present) {
        state_->power_handler = umockdev_ioctl_base_new();
        g_signal_connect(state_->power_handler, "handle-ioctl", G_CALLBACK(State::on_ioctl), state_.get());
        GError *error = nullptr;
        if (!umockdev_testbed_attach_ioctl(state_->testbed, "/dev/msm_io_zel", state_->power_handler, &error))
            fail("cannot emulate the power-control ioctls:", error ? error->message : "");
    }
    // So that no open() of the library waits on umockdev's thread, where a
    // signal would end the process (see widen_listen_queues).
    if (widen_listen_queues(root + "/ioctl/") == 0) fail("found no ioctl socket of the testbed under", root.c_str());
}

Terminal::~Terminal() {
    stop_flood();
    detach();
    for (const auto &own : state_->own_ends) close(own.second);
    if (state_->power_handler != nullptr) {
        umockdev_testbed_detach_ioctl(state_->testbed, "/dev/msm_io_zel", nullptr);
        g_object_unref(state_->power_handler);
    }
    // The requests were recorded on umockdev's thread, under the mutex; take
    // it once more, so that what follows is seen to come after them.
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->requests.clear();
    }
    g_object_unref(state_->testbed);
}

int Terminal::master(const std::string &tty) const {
    auto found = state_->masters.find(tty);
    if (found == state_->masters.end()) fail("no such tty in the testbed:", tty.c_str());
    return found->second;
}

termios Terminal::line_settings(const std::string &tty) const {
    termios settings{};
    if (tcgetattr(master(tty), &settings) != 0) fail("cannot read the line settings of", tty.c_str());
    return settings;
}

Bytes Terminal::receive(std::size_t count, milliseconds deadline, const std::string &tty) const {
    int fd = master(tty);
    Bytes received;
    auto end = Clock::now() + deadline;
    while (received.size() < count) {
        auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        if (left.count() <= 0) break;
        if (!readable(fd, left)) {
            // A closed slave end reports a hang-up at once; wait for it to reopen.
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        std::uint8_t chunk[256];
        std::size_t want = std::min(sizeof chunk, count - received.size());
        ssize_t got = read(fd, chunk, want);
        if (got > 0) received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

Bytes Terminal::drain(milliseconds quiet, const std::string &tty) const {
    int fd = master(tty);
    Bytes received;
    std::uint8_t chunk[256];
    while (readable(fd, quiet)) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

void Terminal::send(const Bytes &bytes, const std::string &tty) const {
    int fd = master(tty);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) {
            // The line is full and the module's end does not block (a module was attached).
            ready_for(fd, POLLOUT, milliseconds(5));
            continue;
        }
        if (put <= 0) fail("cannot write to the master end of", tty.c_str());
        sent += static_cast<std::size_t>(put);
    }
}

void Terminal::attach(Module &module, const std::string &tty) {
    detach();
    state_->stop_peer = false;
    const int fd = master(tty);
    const bool paced = state_->line_paced;
    const bool overrun = state_->overrun;
    LineTap *const tap = state_->tap;
    // The peer thread's writes wait for room in steps, so that a detach()
    // ends them; send() and the flood wait for room too.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    state_->peer = std::thread([this, &module, fd, tap, paced, overrun] {
        // Bytes of the chunk going out that the line took so far.
        std::size_t put_so_far = 0;
        Pacer pacer(fd, paced, state_->stop_peer, [&](const std::uint8_t *bytes, std::size_t count) {
            // Noted before the write, so that whoever reads the last byte finds its time.
            state_->last_write = Clock::now().time_since_epoch().count();
            while (count > 0 && !state_->stop_peer) {
                const ssize_t put = write(fd, bytes, count);
                if (put > 0) {
                    put_so_far += static_cast<std::size_t>(put);
                    if (tap != nullptr) tap->to_library(bytes, static_cast<std::size_t>(put));
                    bytes += put;
                    count -= static_cast<std::size_t>(put);
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    fail("cannot write to the master end of the line:", std::strerror(errno));
                } else if (overrun && put < 0 && errno == EAGAIN) {
                    // The module's UART does not wait for the reader: what finds the line full is lost.
                    state_->lost += count;
                    count = 0;
                } else {
                    ready_for(fd, POLLOUT, milliseconds(5));
                }
            }
        });
        const auto told = [&](const Chunk &out) {
            // A chunk the detach came before was never sent.
            if (put_so_far > 0 || !state_->stop_peer) module.crossed(out, put_so_far);
            put_so_far = 0;
        };
        std::uint8_t chunk[256];
        // Right after the module wrote of its own accord, ask it again at once:
        // a stream keeps the line busy without a pause between ticks.
        bool streaming = false;
        while (!state_->stop_peer) {
            if (readable_when_open(fd, streaming ? milliseconds(0) : milliseconds(5))) {
                state_->taking = true;
                const ssize_t got = read(fd, chunk, sizeof chunk);
                if (got > 0) {
                    if (tap != nullptr) tap->from_library(chunk, static_cast<std::size_t>(got));
                    if (!pacer.arrived(static_cast<std::size_t>(got))) break;
                    const std::vector<Chunk> answer = module.on_receive_timed(Bytes(chunk, chunk + got));
                    state_->taking = false;
                    pacer.write_out(answer, told);
                } else {
                    state_->taking = false;
                    std::this_thread::sleep_for(milliseconds(1));
                }
            }
            const std::vector<Chunk> own = module.on_tick();
            streaming = !own.empty();
            pacer.write_out(own, told);
        }
    });
}

void Terminal::line_paced(bool on) { state_->line_paced = on; }

void Terminal::overrun_when_full(bool on) { state_->overrun = on; }

std::size_t Terminal::lost_bytes() const { return state_->lost; }

void Terminal::keep_own_end(const std::string &tty) {
    if (state_->own_ends.count(tty) != 0) return;
    const int end = ioctl(master(tty), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end < 0) fail("cannot open the library's end of", tty.c_str());
    state_->own_ends[tty] = end;
}

std::size_t Terminal::take_unread(const std::string &tty) {
    auto found = state_->own_ends.find(tty);
    if (found == state_->own_ends.end()) return 0;
    // Raw, should the program have left the line as it found it, so that
    // no byte waits for a line's end.
    termios settings{};
    if (tcgetattr(found->second, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(found->second, TCSANOW, &settings);
    }
    std::size_t unread = 0;
    std::uint8_t chunk[4096];
    // The tty moves what the line holds beyond its read buffer in as room
    // is made, a little later: read until it has brought nothing for a while.
    while (readable(found->second, milliseconds(50))) {
        const ssize_t got = read(found->second, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        unread += static_cast<std::size_t>(got);
    }
    return unread;
}

void Terminal::tap(LineTap *tap) { state_->tap = tap; }

Clock::time_point Terminal::last_write() const { return Clock::time_point(Clock::duration(state_->last_write.load())); }

void Terminal::detach() {
    if (!state_->peer.joinable()) return;
    state_->stop_peer = true;
    state_->peer.join();
}

bool Terminal::wait_until_taken(milliseconds deadline, const std::string &tty) const {
    const int fd = master(tty);
    const auto end = Clock::now() + deadline;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The line first: bytes read from it are marked as taken before the read.
        if (poll(&p, 1, 0) >= 0 && (p.revents & POLLIN) == 0 && !state_->taking) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

void Terminal::hang_up(const std::string &tty) { state_->close_master(tty); }

void Terminal::remove_tty(const std::string &tty) {
    state_->close_master(tty);
    const std::string sys_path = "/sys/devices/virtual/tty/" + device_name(tty);
    umockdev_testbed_remove_device(state_->testbed, sys_path.c_str());
    // The node would still point at the pty; put one there that does not open,
    // so that nothing falls through to the machine's own /dev.
    gchar *root_dir = umockdev_testbed_get_root_dir(state_->testbed);
    const std::string root = root_dir;
    g_free(root_dir);
    unlink((root + tty).c_str());
    add_unopenable(root, tty);
}

void Terminal::flood(const Bytes &garbage, milliseconds gap, const std::string &tty) {
    stop_flood();
    if (garbage.empty()) return;
    state_->stop_flooder = false;
    const int fd = master(tty);
    state_->flooder = std::thread([this, garbage, gap, fd] {
        while (!state_->stop_flooder) {
            // One byte at a time, each when the line has room for it, so that
            // stop_flood() is never kept waiting by a library that stopped reading.
            for (std::uint8_t byte : garbage) {
                if (state_->stop_flooder || !ready_for(fd, POLLOUT, milliseconds(5))) break;
                (void)!write(fd, &byte, 1);
            }
            if (gap.count() > 0) std::this_thread::sleep_for(gap);
        }
    });
}

void Terminal::stop_flood() {
    if (!state_->flooder.joinable()) return;
    state_->stop_flooder = true;
    state_->flooder.join();
}

std::vector<PowerRequest> Terminal::power_requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

bool Terminal::wait_for_power_requests(std::size_t count, milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->recorded.wait_for(lock, deadline, [&] { return state_->requests.size() >= count; });
}

std::string Terminal::scan_writes(milliseconds quiet) const {
    Bytes written = drain(quiet, "/dev/scan");
    return std::string(written.begin(), written.end());
}

} // namespace tagwell::sim
