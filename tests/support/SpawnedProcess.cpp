/*
 * Starts a program with fork and execve and follows it through waitpid and its log file. The
 * constructor builds the argument and environment arrays, forks, and keeps the write end of the
 * input pipe if one was asked for. From then on mStatus holds the state: once set, the pid has
 * been reaped and must not be waited for again. running() does the polling, and the waiting and
 * signalling methods go through it. The two functions at the end read /proc instead.
 */
#include "SpawnedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zorvane_test
{

namespace fs = std::filesystem;

SpawnedProcess::SpawnedProcess(Options options) : mLog(options.log)
{
    // Keyed by name so that an override replaces the inherited value: with A=1 inherited and A=2
    // in the options, the program gets A=2 alone.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
    {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        // Splits at the first equals sign, so X=a=b keeps the value a=b.
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment)
        environment[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : environment)
        envText.push_back(name + "=" + value);

    // These arrays point into options.args and envText, which must stay unchanged until execve.
    // They are built before the fork because a child forked from a threaded process should not
    // allocate.
    std::vector<char*> argv;
    for (auto& arg : options.args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& var : envText)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    if (options.args.empty())
        return;

    // Close-on-exec leaves the program only its dup2 copy of the read end. If it also held the
    // write end, closeInput() would never give it end of file.
    int pipeEnds[2] = {-1, -1};
    if (options.inputPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0)
    {
        // The child: its own process group, killed with the test should the test be ended
        // before it can end the child itself (a time limit, a crash).
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl call sends no death signal; a changed parent id
        // reveals that case.
        if (getppid() != parent)
            _exit(127);
        const int input = options.inputPipe ? pipeEnds[0] : open("/dev/null", O_RDONLY);
        const int output = open(mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
            dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0)
            _exit(127);
        // Comes after the log is opened, so a relative log path is resolved in the test's folder,
        // but a relative args[0] in the new one.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(127);
        // Returns only on failure, which the test then sees as exit status 127, although started()
        // is true.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (mPid > 0)
        setpgid(mPid, mPid); // also from here: the group exists before either side goes on
    if (options.inputPipe)
    {
        close(pipeEnds[0]);
        if (mPid > 0)
            mInput = pipeEnds[1];
        else
            close(pipeEnds[1]);
    }
}

SpawnedProcess::~SpawnedProcess()
{
    // The kill below goes to the whole group, even when the program itself has already been
    // reaped, so children it left behind end too.
    closeInput();
    if (mPid <= 0)
        return;
    ::kill(-mPid, SIGKILL);
    if (!mStatus)
    {
        int waitStatus = 0;
        if (waitpid(mPid, &waitStatus, 0) == mPid)
            reap(waitStatus);
    }
}

void SpawnedProcess::reap(int waitStatus)
{
    // An exit with 3 is stored as 3, an end by SIGKILL (9) as -9.
    mStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

bool SpawnedProcess::running()
{
    if (mPid <= 0 || mStatus)
        return false;
    int waitStatus = 0;
    if (waitpid(mPid, &waitStatus, WNOHANG) == mPid)
        reap(waitStatus);
    return !mStatus;
}

bool SpawnedProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !running();
}

void SpawnedProcess::signal(int number)
{
    // running() reaps a program that has ended, so no signal goes to a pid that is no longer ours.
    // The signal reaches the program alone, not its group.
    if (running())
        ::kill(mPid, number);
}

bool SpawnedProcess::write(const std::string& text)
{
    if (mInput < 0)
        return false;
    // The program may have gone: no SIGPIPE for the test.
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    // The disposition belongs to the whole process, so the previous one is put back after the
    // loop.
    sigaction(SIGPIPE, &ignore, &previous);
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(mInput, text.data() + done, text.size() - done);
        // An error ends the loop, so false can also mean that part of the text was delivered.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return done == text.size();
}

void SpawnedProcess::closeInput()
{
    if (mInput >= 0)
        close(mInput);
    mInput = -1;
}

std::string SpawnedProcess::output() const
{
    std::ifstream stream(mLog, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

bool SpawnedProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output().find(text) == std::string::npos)
    {
        // Looks once more, since the text may have arrived between the last search and the
        // program's end or the deadline.
        if (std::chrono::steady_clock::now() >= deadline || !running())
            return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<pid_t> processesRunning(const fs::path& path)
{
    std::vector<pid_t> found;
    std::error_code ec;
    // The exe links hold resolved paths, so the wanted path is resolved as well before comparing.
    const fs::path wanted = fs::weakly_canonical(path, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && exe == wanted)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

size_t threadsOfThisProcess()
{
    size_t count = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task", ec))
        ++count;
    return count;
}

} // namespace zorvane_test
