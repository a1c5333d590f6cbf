#pragma once
// The web view helper as a process: a child of the host started with posix_spawn (no copy of
// the host's memory map, whatever its size) in a session of its own, reached through one
// stream socket, and watched through a process descriptor. Nothing here waits for it: an
// ended helper is reaped once its descriptor says it has ended (ReapClosedHelpers).
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{

class HelperProcess
{
public:
    // Starts executable with arguments; "{fd}" in an argument becomes the helper's socket
    // descriptor number. nullptr, with error, when it cannot be started.
    static std::unique_ptr<HelperProcess>
    Start(const std::string& executable, std::vector<std::string> arguments, std::string& error);
    // Closes the socket; the helper ends by itself when it sees that. One that is still there
    // a few seconds later is killed, and reaped once it has ended (see ReapClosedHelpers).
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Our end of the socket: non-blocking, close-on-exec.
    int GetSocket() const { return mSocket; }
    pid_t GetPid() const { return mPid; }
    bool HasExited() const;
    // Ends the helper at once (it hangs, or its renderer has gone).
    void Kill();

    // Reaps closed helpers that have ended and kills those closed more than a grace period
    // ago that are still running; never waits. Called from every web view's poll and the
    // plug-in's idle, so nothing of ours outlives its editor for long.
    static void ReapClosedHelpers();
    static constexpr std::chrono::milliseconds kExitGrace{3000};

private:
    HelperProcess(pid_t pid, int pidFd, int socketFd);

    pid_t mPid;
    int mPidFd;
    int mSocket;
};

} // namespace iplug
