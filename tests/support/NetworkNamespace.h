#pragma once

// Runs a check in a child process inside a fresh user and network namespace (as
// "unshare -rn" makes: only a loopback device, down), where the check may add links with
// "ip". The child reports through its exit code: 0 passed, Skipped when the machine refuses
// what the check needs, anything else failed.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test
{
namespace netns
{
constexpr int Skipped = 77;
enum class Outcome
{
    Passed,
    Skipped,
    Failed,
};

inline bool writeText(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Runs a command of "ip" (found on the path) quietly; true when it succeeded.
inline bool ip(const std::string& arguments)
{
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether the link reports itself running within a few seconds. The kernel sets the running
// flag from its link-watch work, some time after "ip link set up" returns (up to a second and
// more on a busy machine).
inline bool waitUntilRunning(const char* name)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    bool running = false;
    for (int attempt = 0; attempt < 500 && !running; ++attempt) {
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!running) {
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    close(fd);
    return running;
}

// Brings a link other than loopback up and waits until it runs: a dummy link, else a pair
// of virtual Ethernet ends (both up, so that they are running).
inline bool addRunningLink()
{
    if (ip("link add d0 type dummy"))
        return ip("link set d0 up") && waitUntilRunning("d0");
    return ip("link add v0 type veth peer name v1") && ip("link set v0 up") && ip("link set v1 up") &&
           waitUntilRunning("v0");
}

inline Outcome run(const std::function<int()>& check)
{
    if (std::system("ip -V >/dev/null 2>&1") != 0)
        return Outcome::Skipped;
    std::fflush(nullptr);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t pid = fork();
    if (pid < 0)
        return Outcome::Skipped;
    if (pid == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            _exit(Skipped);
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            _exit(Skipped);
        _exit(check());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return Outcome::Failed;
    if (WEXITSTATUS(status) == Skipped)
        return Outcome::Skipped;
    return WEXITSTATUS(status) == 0 ? Outcome::Passed : Outcome::Failed;
}
} // namespace netns
} // namespace test
