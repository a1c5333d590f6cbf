#pragma once
// What a file panel is asked for, and a process-wide chooser that answers in its place: the
// editor's own panel is its web view helper's (IWebView::ChooseFileForPage).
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
    // A panel for folders when only chooseDirectories is set, else for files.
    bool chooseFiles = true;
    bool chooseDirectories = false;
    bool allowMultiple = false;
    // Patterns ("*.wav") or extensions ("wav", ".wav"); empty: any file.
    std::vector<std::string> fileTypes;
    std::string title;       // empty: the panel's own
    std::string startFolder; // where the panel opens; empty: the home folder
    // What keeps running while a modal chooser waits (the plug-in's idle), called about every
    // 20 ms on the waiting thread. Empty: nothing.
    std::function<void()> whileWaiting;
};

// "wav", ".wav" and "*.wav" all name the pattern "*.wav"; other patterns stay as given.
std::string FilePattern(const std::string& fileType);

// A chooser installed here answers the editor's requests at once, instead of its web view's
// panel (tests script the answers).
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
