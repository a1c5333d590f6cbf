/*
 * Prepares an Ardour user configuration under a given home directory and launches the GUI as a
 * child process. writeArdourGuiConfig has to run before the constructor for the same home, because
 * Ardour reads the files while it starts. A positive mPid marks a successful spawn, and mReaped
 * records that the exit status has been collected. running(), kill() and the destructor consult
 * both, so the child is reaped only once.
 */
#include "ArdourGui.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace zorvane_test
{

namespace fs = std::filesystem;

void writeArdourGuiConfig(const fs::path& home)
{
    const fs::path config = home / ".config" / "ardour7";
    // The directories come first because ofstream creates files but no missing folders.
    fs::create_directories(config);
    // Its presence says Ardour has run before: no first-run wizard.
    std::ofstream(config / ".a7");
    // The engine state as Ardour's audio setup saves it for the Dummy backend; with it active
    // and autostart on, the engine starts without the dialog.
    std::ofstream(config / "config") << R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour version="7.3.0">
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="" input-device=""
               output-device="" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" input-channels="0" output-channels="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0"
               midi-option="1 in, 1 out, Silence" lru="1700000000">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";
}

ArdourGui::ArdourGui(const fs::path& home, const std::string& display, const fs::path& sessionFile,
                     const fs::path& log)
{
    std::vector<std::string> args = {"/usr/bin/ardour", "--no-splash", "--no-announcements",
                                     sessionFile.string()};
    // This list is the child's whole environment: nothing else is inherited from the test process.
    std::vector<std::string> env = {"HOME=" + home.string(), "DISPLAY=" + display,
                                    "PATH=/usr/bin:/bin"};
    // The pointers refer into the strings of args and env, so neither vector may change before
    // posix_spawn returns. Both arrays end with a null pointer, which is how the callee finds
    // their end.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so standard error joins the log only because standard
    // output was opened on it first.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group whose ID equals its own PID; the destructor
    // relies on that when it signals -mPid.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The script execs Ardour's executable: the process stays the same.
    if (posix_spawn(&mPid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        mPid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

ArdourGui::~ArdourGui()
{
    // Without this check a failed spawn, with mPid at -1, would turn into a signal to process 1.
    if (mPid <= 0)
        return;
    ::kill(-mPid, SIGKILL);
    if (!mReaped)
        waitpid(mPid, nullptr, 0);
}

bool ArdourGui::running()
{
    if (mPid <= 0 || mReaped)
        return false;
    // WNOHANG returns 0 while the child still runs and its PID once it has ended. That result
    // comes only once, hence the flag.
    if (waitpid(mPid, nullptr, WNOHANG) == mPid)
        mReaped = true;
    return !mReaped;
}

void ArdourGui::kill()
{
    if (mPid <= 0 || mReaped)
        return;
    ::kill(mPid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
    waitpid(mPid, nullptr, 0);
    mReaped = true;
}

} // namespace zorvane_test
