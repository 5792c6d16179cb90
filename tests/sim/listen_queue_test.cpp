// The testbed's listening sockets take every connection a test's opens make,
// however far behind umockdev's thread is: nothing accepts here at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/line/listen_queue.h"

using tagwell::sim::widen_listen_queues;

namespace {

sockaddr_un address_of(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int listener(const std::string &path, int queue) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || listen(fd, queue) != 0)
        return -1;
    return fd;
}

// Connects without waiting, up to wanted times, keeping every connection
// open; how many the listener took before its queue was full.
int connections_taken(const std::string &path, int wanted, std::vector<int> &kept) {
    const sockaddr_un address = address_of(path);
    for (int taken = 0; taken < wanted; ++taken) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return taken;
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
            close(fd);
            return taken;
        }
        kept.push_back(fd);
    }
    return wanted;
}

TEST(ListenQueue, ListenersUnderThePrefixTakeAHundredConnectionsAndNoOtherSocketChanges) {
    std::string pattern = ::testing::TempDir() + "tagwell-queue-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    const std::string ioctl = folder + "/ioctl/";
    ASSERT_EQ(mkdir(ioctl.c_str(), 0755), 0);

    const int inside = listener(ioctl + "_default", 2);
    const int outside = listener(folder + "/elsewhere", 2);
    ASSERT_GE(inside, 0);
    ASSERT_GE(outside, 0);
    // An accepted connection bears the listener's name, and is no listener.
    std::vector<int> kept;
    ASSERT_EQ(connections_taken(ioctl + "_default", 1, kept), 1);
    const int accepted = accept4(inside, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    EXPECT_EQ(widen_listen_queues(ioctl), 1);
    EXPECT_EQ(connections_taken(ioctl + "_default", 100, kept), 100);
    EXPECT_LT(connections_taken(folder + "/elsewhere", 100, kept), 10) << "a socket outside the prefix was widened";

    for (int fd : kept) close(fd);
    close(accepted);
    close(inside);
    close(outside);
    std::string remove = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
}

} // namespace
