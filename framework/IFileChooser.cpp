/*
 * Keeps one process-wide file chooser behind a mutex and passes file requests to it. Choose()
 * takes its own reference to the installed chooser, then calls it with the slot unlocked. The
 * scripted chooser replays queued answers instead of showing a panel.
 */
#include "IFileChooser.h"

#include <mutex>

#include "IPlugLog.h"

namespace iplug
{

namespace
{
struct ChooserSlot
{
    std::mutex mutex;
    std::shared_ptr<IFileChooser> chooser;
};

ChooserSlot& chooserSlot()
{
    // Built on first use, so it is ready even for a call made during static initialisation
    // elsewhere.
    static ChooserSlot slot;
    return slot;
}
} // namespace

std::string FilePattern(const std::string& fileType)
{
    if (fileType.find_first_of("*?[") != std::string::npos)
        return fileType;
    return "*." + (fileType.starts_with('.') ? fileType.substr(1) : fileType);
}

void IFileChooser::SetFileChooser(std::shared_ptr<IFileChooser> chooser)
{
    auto& slot = chooserSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // A null pointer uninstalls the chooser; Choose() then reports a cancel.
    slot.chooser = std::move(chooser);
}

std::shared_ptr<IFileChooser> IFileChooser::GetFileChooser()
{
    auto& slot = chooserSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.chooser;
}

std::optional<std::string> IFileChooser::Choose(const FileChooserOptions& options)
{
    // Held by value: the modal call must not run under the slot's lock.
    const std::shared_ptr<IFileChooser> chooser = GetFileChooser();
    if (!chooser)
    {
        iplug::Log() << "Zorvane file chooser: none is installed; the request counts as "
                        "cancelled";
        return std::nullopt;
    }
    return chooser->ChooseFile(options);
}

std::optional<std::string> ScriptedFileChooser::ChooseFile(const FileChooserOptions& options)
{
    // Recorded before the script is consulted, so requests past its end are kept too.
    mRequests.push_back(options);
    if (mAnswers.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(mAnswers.front());
    mAnswers.pop_front();
    return answer;
}

} // namespace iplug
