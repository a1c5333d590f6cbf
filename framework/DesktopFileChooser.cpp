/*
 * Turns a file-open request into a run of zenity or kdialog, and the printed answer into one path.
 * ChooseFile builds the argument list, starts a ChooserProcess and blocks in its Wait, which
 * alternates between reading the pipe, checking whether the child has ended and running the
 * caller's idle callback. The wait status then decides between a path, a cancel and a logged
 * failure. Start has to succeed before Wait is called, because Wait polls the pid that Start
 * stored.
 */
#include "DesktopFileChooser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "IPlugLog.h"

extern char** environ;

namespace iplug
{

namespace
{

// Walks the PATH entries in order and returns the first match, or an empty string. An empty entry
// stands for the current directory, so "/a::/b" also tries "./" plus the name.
std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
    {
        const auto candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        std::error_code error;
        // The error_code overload keeps an unreadable entry from throwing. A directory can pass
        // the X_OK test too, so the regular-file test is needed as well.
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A variable that is set but empty counts as no display.
bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// "wav", ".wav" and "*.wav" all name the pattern "*.wav".
std::string patternOf(const std::string& fileType)
{
    std::string extension = fileType;
    // rfind at position 0 can only match at the start, so it is a prefix test: "*.wav" loses two
    // characters, ".wav" one, and "tar.gz" stays whole.
    if (extension.rfind("*.", 0) == 0)
        extension.erase(0, 2);
    else if (extension.rfind('.', 0) == 0)
        extension.erase(0, 1);
    return "*." + extension;
}

// Joins the patterns with spaces: {"wav", "", ".aif"} becomes "*.wav *.aif". Empty entries are
// skipped, since patternOf would turn them into "*.". If nothing is left the result is empty and
// Arguments passes no filter.
std::string patternList(const std::vector<std::string>& fileTypes)
{
    std::string patterns;
    for (const auto& type : fileTypes)
    {
        if (type.empty())
            continue;
        if (!patterns.empty())
            patterns += ' ';
        patterns += patternOf(type);
    }
    return patterns;
}

void log(const std::string& text)
{
    iplug::Log() << "Zorvane file chooser: " << text;
}

// The running chooser program: its output pipe and process, reaped however the wait ends.
class ChooserProcess
{
public:
    ~ChooserProcess()
    {
        if (mOutput >= 0)
            ::close(mOutput);
        if (mPid > 0 && !mReaped)
        {
            // The wait was left early (an exception from the idle): the panel goes too.
            ::kill(mPid, SIGKILL);
            int status = 0;
            while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error)
    {
        int fds[2];
        // O_CLOEXEC keeps both ends out of other programs the host may start meanwhile; the dup2
        // onto descriptor 1 gives this child a copy without the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            error = std::string("cannot create a pipe: ") + std::strerror(errno);
            return false;
        }
        // The read end is made non-blocking so that Drain can empty the pipe and return to Wait,
        // which also has the child and the idle callback to serve.
        mOutput = fds[0];
        ::fcntl(mOutput, F_SETFL, ::fcntl(mOutput, F_GETFL) | O_NONBLOCK);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // Toolkit warnings would only clutter the host's output.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Keeps descriptors the host opened without close-on-exec out of the chooser. Actions run
        // in the order they were added, so this one must follow the dup2 that still needs fds[1].
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A spawned program inherits the caller's signal mask and ignored signals. Clearing both
        // means the chooser reacts normally to SIGTERM or SIGPIPE even when the host blocks or
        // ignores them.
        sigset_t noSignals, defaultSignals;
        sigemptyset(&noSignals);
        sigemptyset(&defaultSignals);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
            sigaddset(&defaultSignals, signal);
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // argv points into these strings, so the vector must be complete before the first pointer
        // is taken and must outlive the spawn call.
        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : argvText)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        // posix_spawn returns the error number instead of setting errno, hence strerror(spawned)
        // below.
        const int spawned =
            ::posix_spawn(&mPid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now; left open, it would keep read from
        // ever reporting end of output.
        if (spawned != 0)
        {
            // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling
            // some other process.
            mPid = -1;
            error = "cannot start " + program + ": " + std::strerror(spawned);
            return false;
        }
        return true;
    }

    // Waits for the program to end, collecting its output and running whileWaiting every
    // interval. Returns the wait status; nothing when it cannot be known (the host reaps
    // children itself, for instance by ignoring SIGCHLD).
    std::optional<int> Wait(const std::function<void()>& whileWaiting,
                            std::chrono::milliseconds interval, std::string& output)
    {
        using Clock = std::chrono::steady_clock;
        auto nextIdle = Clock::now() + interval;
        for (;;)
        {
            // The poll lasts at most until the next idle call is due; a deadline already passed is
            // clamped to a timeout of 0.
            const auto untilIdle =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - Clock::now());
            // Once Drain has closed the pipe, poll is given no descriptor and acts as a plain
            // sleep; a pipe at its end would wake it at once on every pass.
            pollfd readable{mOutput, POLLIN, 0};
            const int timeout = static_cast<int>(std::max<int64_t>(0, untilIdle.count()));
            ::poll(mOutput >= 0 ? &readable : nullptr, mOutput >= 0 ? 1 : 0, timeout);
            Drain(output);

            int status = 0;
            const pid_t ended = ::waitpid(mPid, &status, WNOHANG);
            if (ended == mPid)
            {
                // A reaped pid may be reused by the system, so the destructor must neither kill it
                // nor wait for it.
                mReaped = true;
                Drain(output); // what it wrote just before it ended
                return status;
            }
            // waitpid failed for good, for example with ECHILD. The output collected so far still
            // reaches the caller, only without a status.
            if (ended < 0 && errno != EINTR)
            {
                mReaped = true;
                Drain(output);
                return std::nullopt;
            }
            if (Clock::now() >= nextIdle)
            {
                if (whileWaiting)
                    whileWaiting();
                // Counted from the end of the callback, so a slow one delays the next call instead
                // of causing a burst to catch up.
                nextIdle = Clock::now() + interval;
            }
        }
    }

private:
    // Reads until the pipe is empty for now, or has ended. At the end mOutput becomes -1, which
    // turns later calls into no-ops.
    void Drain(std::string& output)
    {
        while (mOutput >= 0)
        {
            char buffer[4096];
            const ssize_t n = ::read(mOutput, buffer, sizeof buffer);
            if (n > 0)
            {
                // output never grows past kMaxOutput, so the subtraction cannot wrap. Bytes beyond
                // the limit are read and dropped, which keeps a full pipe from blocking the child.
                const size_t room = DesktopFileChooser::kMaxOutput - output.size();
                output.append(buffer, std::min(static_cast<size_t>(n), room));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            ::close(mOutput); // end of output, or a broken pipe
            mOutput = -1;
        }
    }

    int mOutput = -1;
    pid_t mPid = -1;
    bool mReaped = false;
};

} // namespace

DesktopFileChooser::DesktopFileChooser(std::string program, Dialect dialect,
                                       std::string startDirectory)
    : mProgram(std::move(program)), mDialect(dialect), mStartDirectory(std::move(startDirectory))
{
    if (mStartDirectory.empty())
        if (const char* home = std::getenv("HOME"); home && *home)
            mStartDirectory = home;
}

std::shared_ptr<DesktopFileChooser> DesktopFileChooser::FindInstalled()
{
    if (!hasDisplay())
        return nullptr;
    if (auto zenity = findOnPath("zenity"); !zenity.empty())
        return std::make_shared<DesktopFileChooser>(zenity, Dialect::kZenity);
    if (auto kdialog = findOnPath("kdialog"); !kdialog.empty())
        return std::make_shared<DesktopFileChooser>(kdialog, Dialect::kKDialog);
    return nullptr;
}

std::vector<std::string> DesktopFileChooser::Arguments(const FileChooserOptions& options) const
{
    // A request for neither kind opens the file panel as well.
    const bool directoriesOnly = options.chooseDirectories && !options.chooseFiles;
    const std::string patterns = directoriesOnly ? "" : patternList(options.fileTypes);
    std::vector<std::string> arguments;
    if (mDialect == Dialect::kZenity)
    {
        arguments = {"--file-selection", "--title=Open"};
        if (directoriesOnly)
            arguments.emplace_back("--directory");
        // The separator is a real line feed, so zenity answers with one path per line, as kdialog
        // does with --separate-output.
        if (options.allowMultiple)
            arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
        // The trailing slash makes zenity open inside the directory instead of selecting it in its
        // parent.
        if (!mStartDirectory.empty())
            arguments.push_back("--filename=" + mStartDirectory + "/");
        if (!patterns.empty())
            arguments.push_back("--file-filter=" + patterns);
        return arguments;
    }
    arguments = {"--title", "Open",
                 directoriesOnly ? "--getexistingdirectory" : "--getopenfilename"};
    if (options.allowMultiple && !directoriesOnly)
        arguments.insert(arguments.end(), {"--multiple", "--separate-output"});
    // kdialog takes the start directory and then the filter by position, so "." holds the place
    // when no directory is known.
    arguments.push_back(mStartDirectory.empty() ? "." : mStartDirectory);
    if (!patterns.empty())
        arguments.push_back(patterns);
    return arguments;
}

std::optional<std::string> DesktopFileChooser::ChooseFile(const FileChooserOptions& options)
{
    ChooserProcess process;
    std::string error;
    if (!process.Start(mProgram, Arguments(options), error))
    {
        log(error);
        return std::nullopt;
    }
    std::string output;
    const std::optional<int> status = process.Wait(options.whileWaiting, kIdleInterval, output);
    // Without a status, a path written out is taken as the answer.
    const bool signalled = status && !WIFEXITED(*status);
    if (signalled)
    {
        log(mProgram + " was ended by signal " + std::to_string(WTERMSIG(*status)));
        return std::nullopt;
    }
    const int code = status ? WEXITSTATUS(*status) : 0;
    if (code == 1)
        return std::nullopt; // cancelled
    if (code != 0)
    {
        log(mProgram + " ended with status " + std::to_string(code));
        return std::nullopt;
    }
    // One path and a line feed; with several chosen, the first line.
    if (options.allowMultiple)
        output = output.substr(0, output.find('\n'));
    else if (!output.empty() && output.back() == '\n')
        output.pop_back();
    // A successful exit with nothing printed counts as a cancel.
    if (output.empty())
        return std::nullopt;
    return output;
}

} // namespace iplug
