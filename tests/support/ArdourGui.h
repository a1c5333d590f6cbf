#pragma once
// Ardour's GUI run by a test: a user configuration that starts it straight into a session (no
// first-run wizard, the Dummy audio backend started without the audio setup dialog), and the
// GUI process itself, in a process group of its own.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zorvane_test
{

// Writes $home/.config/ardour7 for the Dummy backend ("None (Dummy)", hidden by default).
void writeArdourGuiConfig(const std::filesystem::path& home);

class ArdourGui
{
public:
    // Starts /usr/bin/ardour on display with sessionFile (the .ardour file), HOME at home, its
    // output to log. started() is false when it could not be started.
    ArdourGui(const std::filesystem::path& home, const std::string& display,
              const std::filesystem::path& sessionFile, const std::filesystem::path& log);
    ~ArdourGui(); // kills what is left of the process group and reaps Ardour
    ArdourGui(const ArdourGui&) = delete;
    ArdourGui& operator=(const ArdourGui&) = delete;

    bool started() const { return mPid > 0; }
    pid_t pid() const { return mPid; }
    bool running();
    // SIGKILL to Ardour alone, as a crash ends it: whatever it started is left to notice.
    void kill();

private:
    pid_t mPid = -1;
    bool mReaped = false;
};

} // namespace zorvane_test
