#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace iplug
{

namespace
{
int openPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidFdExited(int pidFd)
{
    // A process descriptor turns readable when its process has ended.
    pollfd p{pidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// The helper leads its process group: while it has not ended, its number names the group,
// which also holds the web engine's processes it started.
void killHelper(pid_t pid, int pidFd)
{
    if (pidFd >= 0 && pidFdExited(pidFd))
        return;
    if (pid > 0)
        ::kill(-pid, SIGKILL);
    if (pidFd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0);
}

// The helper is our child: once it has ended it is reaped here, never waited for. A host's
// own handler may have reaped it first; either way it is gone.
bool reapIfEnded(pid_t pid, int pidFd)
{
    if (pidFd >= 0 && !pidFdExited(pidFd))
        return false;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR)
    {
    }
    return pidFd >= 0 || reaped == pid || (reaped < 0 && errno == ECHILD);
}

struct ClosedHelper
{
    pid_t pid;
    int pidFd;
    std::chrono::steady_clock::time_point closedAt;
    bool killed;
};

struct ClosedHelpers
{
    std::mutex mutex;
    std::vector<ClosedHelper> list;
};

ClosedHelpers& closedHelpers()
{
    static ClosedHelpers helpers;
    return helpers;
}

// What the helper is started with: a session (and process group) of its own, which the web
// engine's processes join, so that a helper given up on is ended together with them; no
// signal blocked and every signal at its default, whatever the host did to its own; its
// socket end on a fixed descriptor and none of the host's other descriptors.
struct SpawnSettings
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ok = false;

    SpawnSettings(int socketFd, int childFd)
    {
        if (::posix_spawn_file_actions_init(&actions) != 0)
            return;
        if (::posix_spawnattr_init(&attributes) != 0)
        {
            ::posix_spawn_file_actions_destroy(&actions);
            return;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ok = ::posix_spawn_file_actions_adddup2(&actions, socketFd, childFd) == 0 &&
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
             ::posix_spawn_file_actions_addclosefrom_np(&actions, childFd + 1) == 0 &&
#endif
             ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) == 0 &&
             ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
             ::posix_spawnattr_setsigdefault(&attributes, &all) == 0;
    }
    ~SpawnSettings()
    {
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};
} // namespace

std::unique_ptr<HelperProcess> HelperProcess::Start(const std::string& executable,
                                                    std::vector<std::string> arguments,
                                                    std::string& error)
{
    if (::access(executable.c_str(), X_OK) != 0)
    {
        error = "cannot run " + executable + ": " + std::strerror(errno);
        return nullptr;
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    {
        error = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    // The helper's end keeps a fixed number above the standard descriptors. It is moved there
    // from a number above it: a descriptor duplicated onto itself would keep close-on-exec.
    constexpr int kChildSocket = 3;
    const int helperEnd = ::fcntl(sockets[1], F_DUPFD_CLOEXEC, kChildSocket + 1);
    ::close(sockets[1]);
    if (helperEnd < 0)
    {
        error = std::string("fcntl: ") + std::strerror(errno);
        ::close(sockets[0]);
        return nullptr;
    }
    for (auto& argument : arguments)
        if (argument == "{fd}")
            argument = std::to_string(kChildSocket);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // posix_spawn starts the program without copying the host's page tables (glibc clones
    // with the host's memory shared until the exec): a fork of a host holding gigabytes
    // would hold the memory map's lock long enough to stall the host's audio thread in its
    // next page fault, and this thread for as long.
    pid_t helper = -1;
    SpawnSettings settings(helperEnd, kChildSocket);
    const int spawned = settings.ok ? ::posix_spawn(&helper, executable.c_str(), &settings.actions,
                                                    &settings.attributes, argv.data(), environ)
                                    : EINVAL;
    ::close(helperEnd);
    if (spawned != 0 || helper <= 0)
    {
        error = "cannot start " + executable + ": " + std::strerror(spawned != 0 ? spawned : EIO);
        ::close(sockets[0]);
        return nullptr;
    }
    ::fcntl(sockets[0], F_SETFL, ::fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<HelperProcess>(new HelperProcess(helper, openPidFd(helper), sockets[0]));
}

HelperProcess::HelperProcess(pid_t pid, int pidFd, int socketFd)
    : mPid(pid), mPidFd(pidFd), mSocket(socketFd)
{
}

HelperProcess::~HelperProcess()
{
    if (mSocket >= 0)
        ::close(mSocket);
    if (reapIfEnded(mPid, mPidFd))
    {
        if (mPidFd >= 0)
            ::close(mPidFd);
        return;
    }
    auto& closed = closedHelpers();
    std::lock_guard<std::mutex> lock(closed.mutex);
    closed.list.push_back({mPid, mPidFd, std::chrono::steady_clock::now(), false});
}

bool HelperProcess::HasExited() const
{
    if (mPidFd >= 0)
        return pidFdExited(mPidFd);
    // Without a process descriptor: ended and not reaped yet, or reaped by a host's handler.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == mPid;
}

void HelperProcess::Kill()
{
    killHelper(mPid, mPidFd);
}

void HelperProcess::ReapClosedHelpers()
{
    auto& closed = closedHelpers();
    std::lock_guard<std::mutex> lock(closed.mutex);
    const auto now = std::chrono::steady_clock::now();
    auto& list = closed.list;
    for (auto it = list.begin(); it != list.end();)
    {
        if (reapIfEnded(it->pid, it->pidFd))
        {
            if (it->pidFd >= 0)
                ::close(it->pidFd);
            it = list.erase(it);
            continue;
        }
        // One killed is kept until it has ended, to be reaped then.
        if (!it->killed && now - it->closedAt >= kExitGrace)
        {
            killHelper(it->pid, it->pidFd);
            it->killed = true;
        }
        ++it;
    }
}

} // namespace iplug
