#pragma once
// A host program run by a test: in a process group of its own, with the test's environment
// plus overrides, its standard output and error in a log file, and optionally a pipe to its
// standard input. Whatever is left of the group is killed, and the program reaped, when the
// object goes.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvane_test
{

class SpawnedProcess
{
public:
    struct Options
    {
        std::vector<std::string> args;                  // args[0] is the executable's path
        std::map<std::string, std::string> environment; // set (or replaced) for the program
        std::filesystem::path log;                      // standard output and error
        std::filesystem::path workingDirectory;         // empty: the test's
        bool inputPipe = false;                         // else standard input is /dev/null
    };

    explicit SpawnedProcess(Options options);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool started() const { return mPid > 0; }
    pid_t pid() const { return mPid; }
    // False once the program has ended (it is reaped then).
    bool running();
    // Waits at most timeout for the program to end; true when it has.
    bool waitForExit(std::chrono::milliseconds timeout);
    // How it ended: its exit status, or minus the signal that ended it; empty while running.
    std::optional<int> status() const { return mStatus; }
    void signal(int number);
    // Writes to its standard input (with inputPipe); false when that is closed.
    bool write(const std::string& text);
    void closeInput();
    // What it has printed so far.
    std::string output() const;
    // Waits at most timeout for text to appear in its output; true when it has.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);

private:
    void reap(int waitStatus);

    pid_t mPid = -1;
    int mInput = -1;
    std::optional<int> mStatus;
    std::filesystem::path mLog;
};

// The process ids whose executable is path (by /proc/PID/exe).
std::vector<pid_t> processesRunning(const std::filesystem::path& path);

// How many threads this process has now (by /proc/self/task).
size_t threadsOfThisProcess();

} // namespace zorvane_test
