#pragma once
// The file-open panel of a Linux desktop: zenity or kdialog, run as a child process (argument
// vector, no shell). The caller waits for the user's answer; meanwhile the request's
// whileWaiting runs every 20 ms, since the waiting thread is the one that runs the idle timer.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IFileChooser.h"

namespace iplug
{

class DesktopFileChooser : public IFileChooser
{
public:
    // How the program is asked for a path and how it answers.
    enum class Dialect
    {
        kZenity,
        kKDialog
    };

    // program is an executable's path; startDirectory empty: the home directory.
    DesktopFileChooser(std::string program, Dialect dialect, std::string startDirectory = "");

    // zenity, else kdialog, found on PATH; nothing without a display (DISPLAY or
    // WAYLAND_DISPLAY), where neither could show a window.
    static std::shared_ptr<DesktopFileChooser> FindInstalled();

    // The chosen path; nothing when the user cancelled, or (with a log record) when the
    // program could not be run or failed.
    std::optional<std::string> ChooseFile(const FileChooserOptions& options) override;

    // The program's arguments for a request. Neither program offers files and directories in
    // one panel: a request for both asks for a file.
    std::vector<std::string> Arguments(const FileChooserOptions& options) const;

    const std::string& GetProgram() const { return mProgram; }
    Dialect GetDialect() const { return mDialect; }

    static constexpr std::chrono::milliseconds kIdleInterval{20};
    // More output than any path; the rest is not read.
    static constexpr size_t kMaxOutput = 64 * 1024;

private:
    std::string mProgram;
    Dialect mDialect;
    std::string mStartDirectory;
};

} // namespace iplug
