#pragma once
// The file-open panel, process-wide. The editor asks the installed chooser for one path; with
// no chooser installed the request counts as cancelled.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplug
{

struct FileChooserOptions
{
    bool chooseFiles = true;
    bool chooseDirectories = true;
    bool allowMultiple = false;
    std::vector<std::string> fileTypes; // extensions such as "wav"; empty: any type
    // What keeps running while a modal chooser waits (the plug-in's idle), called about every
    // 20 ms on the waiting thread. Empty: nothing.
    std::function<void()> whileWaiting;
};

class IFileChooser
{
public:
    virtual ~IFileChooser() = default;
    // Main thread, modal. The chosen path (UTF-8), or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFile(const FileChooserOptions& options) = 0;

    static void SetFileChooser(std::shared_ptr<IFileChooser> chooser);
    static std::shared_ptr<IFileChooser> GetFileChooser();
    // Asks the installed chooser; nothing when none is installed.
    static std::optional<std::string> Choose(const FileChooserOptions& options);
};

// Answers from a script, in order; cancels once the script is used up. Records the options of
// every request.
class ScriptedFileChooser : public IFileChooser
{
public:
    void AddChoice(std::string path) { mAnswers.emplace_back(std::move(path)); }
    void AddCancel() { mAnswers.emplace_back(std::nullopt); }
    std::optional<std::string> ChooseFile(const FileChooserOptions& options) override;

    const std::vector<FileChooserOptions>& Requests() const { return mRequests; }

private:
    std::deque<std::optional<std::string>> mAnswers;
    std::vector<FileChooserOptions> mRequests;
};

} // namespace iplug
