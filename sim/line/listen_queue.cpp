#include "sim/line/listen_queue.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace tagwell::sim {

int widen_listen_queues(const std::string &prefix) {
    DIR *descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) return 0;
    int widened = 0;
    while (const dirent *entry = readdir(descriptors)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == dirfd(descriptors)) continue;
        const int fd = static_cast<int>(number);
        struct stat node {};
        if (fstat(fd, &node) != 0 || !S_ISSOCK(node.st_mode)) continue;
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sun_family != AF_UNIX)
            continue;
        // An unnamed socket's name is empty, an abstract one's starts with a zero byte.
        const std::size_t name_length = strnlen(address.sun_path, sizeof address.sun_path);
        if (std::string(address.sun_path, name_length).rfind(prefix, 0) != 0) continue;
        // A socket accepted from the listener bears its name too: listen() refuses it.
        // On one that listens already, it sets the queue anew (capped by net.core.somaxconn).
        if (listen(fd, SOMAXCONN) == 0) ++widened;
    }
    closedir(descriptors);
    return widened;
}

} // namespace tagwell::sim
