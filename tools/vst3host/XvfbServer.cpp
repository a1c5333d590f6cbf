/*
 * Runs an Xvfb process for the lifetime of the object. The constructor finds the program, starts
 * it with the write end of a pipe, and waits for the display number that becomes mDisplay; if a
 * step fails, it puts the cause in mReason and returns. The destructor ends the process and reaps
 * it, with mPid telling whether there is one.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vst3host
{

namespace
{
std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size())
    {
        const size_t end = rest.find(':', start);
        const std::string dir = rest.substr(start, end == std::string::npos ? end : end - start);
        // Empty PATH entries are skipped, not taken as the current directory: "/a::/b" tries /a
        // and then /b.
        if (!dir.empty())
        {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}
} // namespace

bool XvfbServer::Installed()
{
    return !findOnPath("Xvfb").empty();
}

XvfbServer::XvfbServer(int width, int height)
{
    const std::string executable = findOnPath("Xvfb");
    if (executable.empty())
    {
        mReason = "Xvfb is not installed";
        return;
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes at
    // childFd lacks the flag and stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        mReason = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Xvfb writes the display number it chose to the descriptor given with -displayfd.
    const int childFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {executable,  "-displayfd", std::to_string(childFd),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-noreset"};
    // argv points into the strings of args, so args must stay unchanged and alive until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&mPid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end: otherwise read would see no end of file when Xvfb exits
    // early, and the loop below would wait out its full deadline.
    close(fds[1]);
    // posix_spawn returns the error number itself, so the message is made from spawned and not
    // from errno.
    if (spawned != 0)
    {
        mPid = -1;
        close(fds[0]);
        mReason = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The number may come in pieces and is complete only at the newline. The 10 seconds cover the
    // whole wait, as each poll gets just the time left; an interrupted poll goes round again.
    while (number.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    const size_t end = number.find('\n');
    // An end of 0 is an empty line, which names no display. The process may still be running then,
    // so it is killed and reaped before mPid is cleared.
    if (end == std::string::npos || end == 0)
    {
        mReason = "Xvfb did not report a display";
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        return;
    }
    mDisplay = ":" + number.substr(0, end);
}

XvfbServer::~XvfbServer()
{
    if (mPid <= 0)
        return;
    kill(mPid, SIGTERM);
    // Xvfb gets about 2 seconds (100 waits of 20 ms) to exit on SIGTERM; waitpid returns 0 while
    // it still runs. After that SIGKILL, which cannot be caught, lets the final blocking wait
    // finish.
    for (int i = 0; i < 100; ++i)
    {
        if (waitpid(mPid, nullptr, WNOHANG) == mPid)
            return;
        usleep(20000);
    }
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
}

} // namespace vst3host
