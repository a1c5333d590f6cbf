#pragma once
// A browser child process with its DevTools pipe on descriptors 3 (commands in) and 4
// (answers out), in a process group of its own so that its helpers end with it.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DevToolsPipe.h"

namespace iplug
{

// The first executable found: setting (a path, or a name looked up on PATH) when not empty,
// else chromium, chromium-browser or google-chrome on PATH. Empty when none is found.
std::string FindBrowserExecutable(const std::string& setting);

// A fresh private directory below the system's temporary directory, removed with its contents
// on destruction.
class TemporaryDirectory
{
public:
    explicit TemporaryDirectory(const std::string& prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when it could not be created.
    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
};

class BrowserProcess
{
public:
    // Starts executable; its standard output and error go to outputFile. nullptr (with a
    // reason in error) when it cannot be started.
    static std::unique_ptr<BrowserProcess> Launch(const std::string& executable,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& outputFile,
                                                  std::string& error);
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    pid_t GetPid() const { return mPid; }
    // The parent's ends of the DevTools pipe; null after the first call.
    std::unique_ptr<DevToolsPipe> TakePipe() { return std::move(mPipe); }

    // Reaps the process if it ends within timeout.
    bool WaitForExit(std::chrono::milliseconds timeout);
    bool HasExited() { return WaitForExit(std::chrono::milliseconds(0)); }
    // SIGTERM to the process group, SIGKILL when it is still there after grace; reaps it and
    // kills what is left of its group.
    void Terminate(std::chrono::milliseconds grace);

private:
    BrowserProcess(pid_t pid, std::unique_ptr<DevToolsPipe> pipe);

    pid_t mPid;
    bool mReaped = false;
    std::unique_ptr<DevToolsPipe> mPipe;
};

} // namespace iplug
