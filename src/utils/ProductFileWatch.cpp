/*
 * Detects changes in a folder by comparing snapshots that map each file's relative path to its
 * modification time and size. The constructor takes the first snapshot, and each call to changed()
 * compares a new one with the last and then keeps it, so a change is reported once.
 */
#include "ProductFileWatch.h"

namespace zorvane
{

namespace fs = std::filesystem;

namespace
{
bool ignored(const fs::path& path)
{
    const std::string name = path.filename().string();
    // The empty test comes first because front() and back() need at least one character.
    return name.empty() || name.front() == '.' || name.back() == '~' ||
           path.extension() == ".log" || path.extension() == ".swp";
}
} // namespace

ProductFileWatch::ProductFileWatch(fs::path watched) : folder(std::move(watched))
{
    seen = snapshot();
}

// Returns one path even if several files changed, or an empty string for none. New and modified
// files come before removed ones, so a rename reports the new name.
std::string ProductFileWatch::changed()
{
    auto now = snapshot();
    std::string what;
    for (const auto& [path, stamp] : now)
        if (const auto old = seen.find(path); old == seen.end() || old->second != stamp)
        {
            what = path;
            break;
        }
    if (what.empty())
        for (const auto& entry : seen)
            if (!now.count(entry.first))
            {
                what = entry.first;
                break;
            }
    seen = std::move(now);
    return what;
}

std::map<std::string, ProductFileWatch::Stamp> ProductFileWatch::snapshot() const
{
    std::map<std::string, Stamp> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator() && files.size() < kMaxFiles;
         it.increment(error))
    {
        if (ignored(it->path()))
        {
            // Stops the walk from entering an ignored folder, whose files would otherwise be
            // listed under their own names.
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error))
            continue;
        std::error_code statError;
        const auto time = fs::last_write_time(it->path(), statError);
        const auto size = fs::file_size(it->path(), statError);
        if (!statError)
            files[it->path().lexically_relative(folder).string()] = {time, size};
    }
    return files;
}

} // namespace zorvane
