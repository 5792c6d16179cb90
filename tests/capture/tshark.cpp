#include "tests/capture/tshark.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tagwell::testing {

TsharkReading tshark_read(const std::string &path) {
    TsharkReading reading;
    std::vector<std::string> words = {TAGWELL_TSHARK, "-X", "lua_script:" TAGWELL_DISSECTOR, "-r", path, "-V"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char *> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "UMOCKDEV_", 9) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return reading;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        reading.output = std::string("tshark did not start: ") + std::strerror(spawned);
        return reading;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        reading.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    for (std::size_t at = 0; (at = reading.output.find("\nFrame ", at)) != std::string::npos; ++at) ++reading.frames;
    if (reading.output.rfind("Frame ", 0) == 0) ++reading.frames;
    reading.read = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                   reading.output.find("Malformed Packet") == std::string::npos &&
                   reading.output.find("Lua Error") == std::string::npos;
    return reading;
}

} // namespace tagwell::testing
