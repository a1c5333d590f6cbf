/*
 * Starts a program with posix_spawnp, gathers its standard output and standard error through two
 * pipes and waits for its exit. runProgram gives the write ends to the child, closes its own
 * copies, lets collect read until both streams end, and then calls waitpid. Failures are returned,
 * not thrown: status stays -1, and errors gives the reason when the program could not be started.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace zorvane_tool
{

namespace
{
// A pipe whose ends are closed with the object; both close on exec.
struct Pipe
{
    // -1 marks an end that is closed or was not opened, so the destructor does not close a
    // descriptor a second time after closeEnd.
    int ends[2] = {-1, -1};
    Pipe()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ends[0] >= 0; }
    void closeEnd(int end)
    {
        if (ends[end] >= 0)
            close(ends[end]);
        ends[end] = -1;
    }
};

// Reads both pipes until the program closes them, so neither fills up and blocks it.
void collect(Pipe& out, Pipe& err, ProgramRun& run)
{
    std::array<pollfd, 2> fds{pollfd{out.ends[0], POLLIN, 0}, pollfd{err.ends[0], POLLIN, 0}};
    std::array<std::string*, 2> texts{&run.output, &run.errors};
    std::array<char, 4096> buffer{};
    // poll ignores entries with a negative descriptor, so setting fd to -1 retires one stream
    // while the other is still read.
    while (fds[0].fd >= 0 || fds[1].fd >= 0)
    {
        if (poll(fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // revents is also set for a hang-up without data; read then returns 0, which ends that
            // stream.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0)
                texts[i]->append(buffer.data(), static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                fds[i].fd = -1;
        }
    }
}
} // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDir)
{
    ProgramRun run;
    if (arguments.empty())
    {
        run.errors = "no program to run";
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Pipe out;
    Pipe err;
    if (!out.ok() || !err.ok())
    {
        run.errors = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptors 1 and 2 while the
    // pipes' own ends close when it executes.
    posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.ends[1], STDERR_FILENO);
    // The child changes folder before it executes, so a relative program path with a slash in it
    // is looked up from workingDir.
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        run.errors = "cannot run " + arguments.front() + ": " + std::strerror(spawned);
        return run;
    }
    // While the parent holds a write end open, read reports no end of file and collect would not
    // return.
    out.closeEnd(1);
    err.closeEnd(1);
    collect(out, err, run);

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return run;
    // A program ended by a signal keeps status -1.
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // A program that could not be executed after the fork exits with 127 and says nothing.
    if (run.status == 127 && run.errors.empty())
        run.errors = "cannot run " + arguments.front();
    return run;
}

} // namespace zorvane_tool
