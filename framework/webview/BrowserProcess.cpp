/*
 * Finds a browser executable, starts it as a child with a socket-based DevTools connection, and
 * ends it together with its helpers. Launch prepares descriptors, signal state and a new process
 * group before posix_spawn, then keeps the parent's socket ends in a DevToolsPipe that TakePipe
 * hands on. Terminate depends on that group, since it signals the negative process id. WaitForExit
 * records the reaping in mReaped, so the child is not waited for again afterwards.
 */
#include "BrowserProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace iplug
{

namespace
{
// Directories can carry the execute bit too, hence the regular-file test. The error_code overload
// reports an unreadable path as false instead of throwing.
bool isExecutableFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string& name)
{
    // A name with a slash is taken as a path and is not searched for.
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
    {
        // An empty PATH entry means the current directory, as in a shell: with "/usr/bin::/bin"
        // the second candidate starts with "./".
        const auto candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// Moves fd above the descriptors the child's layout uses, so that no dup2 below overwrites
// another of our descriptors or is a no-op that leaves close-on-exec set.
int moveHigh(int fd)
{
    // Takes the lowest free descriptor from 10 upwards, with close-on-exec set. The original is
    // closed even when this fails, so the caller has only the returned value, -1 on failure, to
    // look after.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

void closeAll(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}
} // namespace

std::string FindBrowserExecutable(const std::string& setting)
{
    if (!setting.empty())
        return findOnPath(setting);
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (auto found = findOnPath(name); !found.empty())
            return found;
    return {};
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix)
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    // mkdtemp replaces the six X characters in place and creates the directory, so pattern then
    // holds the real name. On failure mPath stays empty and the destructor removes nothing.
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        mPath = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    if (!mPath.empty())
    {
        // With an error_code a failed removal is ignored rather than thrown from a destructor.
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
}

BrowserProcess::BrowserProcess(pid_t pid, std::unique_ptr<DevToolsPipe> pipe)
    : mPid(pid), mPipe(std::move(pipe))
{
}

BrowserProcess::~BrowserProcess()
{
    Terminate(std::chrono::milliseconds(2000));
}

// Each failure path closes the descriptors opened so far, fills error and returns nullptr. On
// success the two parent ends belong to the returned object's pipe.
std::unique_ptr<BrowserProcess> BrowserProcess::Launch(const std::string& executable,
                                                       const std::vector<std::string>& arguments,
                                                       const std::string& outputFile,
                                                       std::string& error)
{
    // Sockets rather than pipes: sending on them cannot raise SIGPIPE in the host.
    int commands[2], answers[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0)
    {
        error = std::string("cannot create the DevTools pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0)
    {
        error = std::string("cannot create the DevTools pipe: ") + std::strerror(errno);
        closeAll({commands[0], commands[1]});
        return nullptr;
    }
    // From here on only the moved numbers are valid, as moveHigh closed the originals.
    const int ourCommands = moveHigh(commands[0]), theirCommands = moveHigh(commands[1]);
    const int ourAnswers = moveHigh(answers[0]), theirAnswers = moveHigh(answers[1]);
    if (ourCommands < 0 || theirCommands < 0 || ourAnswers < 0 || theirAnswers < 0)
    {
        error = "cannot arrange the DevTools pipe descriptors";
        closeAll({ourCommands, theirCommands, ourAnswers, theirAnswers});
        return nullptr;
    }

    // The child performs these actions in the order added. Output is opened as 1 before 2 is
    // copied from it, so both share one file position and do not overwrite each other.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1,
                                     outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The copies made by dup2 do not inherit close-on-exec, so 3 and 4 survive into the browser
    // while the high-numbered originals do not.
    posix_spawn_file_actions_adddup2(&actions, theirCommands, 3);
    posix_spawn_file_actions_adddup2(&actions, theirAnswers, 4);
    // The host's own descriptors (sockets, devices, files) stay out of the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals would be inherited from the host. An empty mask and default
    // handling let the child react to SIGTERM however the host is set up.
    sigset_t noSignals, defaultSignals;
    sigemptyset(&noSignals);
    sigemptyset(&defaultSignals);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaultSignals, signal);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argvText{executable};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once argvText is complete, since growing the vector could move the
    // strings. The array must end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : argvText)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted below.
    const int spawned =
        ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop the child's ends, or its own sockets would not report end of stream
    // once the browser has gone.
    closeAll({theirCommands, theirAnswers});
    if (spawned != 0)
    {
        error = "cannot start " + executable + ": " + std::strerror(spawned);
        closeAll({ourCommands, ourAnswers});
        return nullptr;
    }
    return std::unique_ptr<BrowserProcess>(
        new BrowserProcess(pid, std::make_unique<DevToolsPipe>(ourCommands, ourAnswers)));
}

// Polls every 5 ms without blocking in waitpid. A zero timeout still makes one check, which is
// what HasExited uses.
bool BrowserProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!mReaped)
    {
        int status = 0;
        const pid_t result = ::waitpid(mPid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because other code in
        // the host reaped it; that counts as an exit.
        if (result == mPid || (result < 0 && errno == ECHILD))
            mReaped = true;
        else if (result < 0 && errno == EINTR)
            continue;
        else if (std::chrono::steady_clock::now() >= deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Closes the pipe if it was not taken, then escalates from SIGTERM to SIGKILL. The wait after
// SIGKILL is bounded too, so the caller is not held indefinitely.
void BrowserProcess::Terminate(std::chrono::milliseconds grace)
{
    mPipe.reset();
    if (!mReaped)
    {
        ::kill(-mPid, SIGTERM);
        if (!WaitForExit(grace))
        {
            ::kill(-mPid, SIGKILL);
            WaitForExit(std::chrono::milliseconds(2000));
        }
    }
    // Helpers that outlived the browser; the group id cannot be reused while they exist.
    ::kill(-mPid, SIGKILL);
}

} // namespace iplug
