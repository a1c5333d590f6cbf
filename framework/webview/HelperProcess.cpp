#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

struct ClosedHelper
{
    pid_t pid;
    int pidFd;
    std::chrono::steady_clock::time_point closedAt;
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

bool readFully(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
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
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
    {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(sockets[0]);
        ::close(sockets[1]);
        return nullptr;
    }
    // The helper's end keeps a fixed number above the standard descriptors.
    constexpr int kChildSocket = 3;
    for (auto& argument : arguments)
        if (argument == "{fd}")
            argument = std::to_string(kChildSocket);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Everything the child does before exec is async-signal-safe: the host may have threads.
    const pid_t middle = ::fork();
    if (middle < 0)
    {
        error = std::string("fork: ") + std::strerror(errno);
        for (int fd : {sockets[0], sockets[1], pidPipe[0], pidPipe[1]})
            ::close(fd);
        return nullptr;
    }
    if (middle == 0)
    {
        // The intermediate child: starts the helper and leaves at once, so that the helper
        // belongs to init and never needs the host to reap it.
        const pid_t helper = ::fork();
        if (helper == 0)
        {
            // A session (and process group) of its own: the web engine's processes join it,
            // so that a helper given up on is ended together with them.
            ::setsid();
            const int high = ::fcntl(sockets[1], F_DUPFD, 10);
            if (high < 0 || ::dup2(high, kChildSocket) < 0)
                ::_exit(127);
            ::close(high);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::execve(executable.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        const pid_t reported = helper;
        [[maybe_unused]] const ssize_t written = ::write(pidPipe[1], &reported, sizeof reported);
        ::_exit(helper > 0 ? 0 : 1);
    }
    ::close(sockets[1]);
    ::close(pidPipe[1]);
    pid_t helper = -1;
    const bool gotPid = readFully(pidPipe[0], &helper, sizeof helper);
    ::close(pidPipe[0]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    if (!gotPid || helper <= 0)
    {
        error = "cannot start " + executable;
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
    if (mPidFd < 0)
        return;
    if (pidFdExited(mPidFd))
    {
        ::close(mPidFd);
        return;
    }
    auto& closed = closedHelpers();
    std::lock_guard<std::mutex> lock(closed.mutex);
    closed.list.push_back({mPid, mPidFd, std::chrono::steady_clock::now()});
}

bool HelperProcess::HasExited() const
{
    return mPidFd >= 0 ? pidFdExited(mPidFd) : ::kill(mPid, 0) != 0;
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
        const bool exited = pidFdExited(it->pidFd);
        if (!exited && now - it->closedAt < kExitGrace)
        {
            ++it;
            continue;
        }
        if (!exited)
            killHelper(it->pid, it->pidFd);
        ::close(it->pidFd);
        it = list.erase(it);
    }
}

} // namespace iplug
