/*
 * Serves a file's text from a small in-memory table as long as stat shows the same file, and
 * otherwise reads it from disk. The table is shared by all threads under one mutex, which is
 * released during the disk read so that a slow file does not block other callers. A stat before
 * and another after the read decide whether the new text may be stored.
 */
#include "FileTextCache.h"

#include <array>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include "WholeFile.h"

namespace zorvane::detail
{

namespace
{
struct CachedText
{
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // No regular file has a negative size, so an unfilled slot cannot match.
    off_t size = -1;
    timespec modified{};
    timespec changed{};
    std::string text;
};

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const CachedText& cached, const struct stat& info)
{
    return cached.device == info.st_dev && cached.inode == info.st_ino &&
           cached.size == info.st_size && sameTime(cached.modified, info.st_mtim) &&
           sameTime(cached.changed, info.st_ctim);
}

bool settled(const struct stat& info)
{
    constexpr time_t kSettleSeconds = 2;
    const time_t now = std::time(nullptr);
    // The comparison is strict on whole seconds: a file modified at second 100 counts as settled
    // from 103. A modification time in the future never does.
    return info.st_mtim.tv_sec + kSettleSeconds < now;
}

// A few products' CSDs at a time: a host loads one module per product.
constexpr size_t kEntries = 8;
std::mutex cacheMutex;
std::array<CachedText, kEntries> cache;
size_t nextSlot = 0;
} // namespace

std::optional<std::string> readFileTextCached(const std::string& path, std::string* whyNot)
{
    struct stat before
    {
    };
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return readWholeFile(path, whyNot);
    {
        std::lock_guard lock(cacheMutex);
        // The text is copied out while the lock is held, because another thread may overwrite the
        // slot afterwards. A hit leaves whyNot untouched.
        for (const auto& cached : cache)
            if (cached.path == path && sameFile(cached, before))
                return cached.text;
    }
    auto text = readWholeFile(path, whyNot);
    struct stat after
    {
    };
    // Kept only when nothing changed while it was read and the file has settled.
    if (!text || ::stat(path.c_str(), &after) != 0 || !settled(after))
        return text;
    std::lock_guard lock(cacheMutex);
    CachedText entry{path,          after.st_dev,  after.st_ino, after.st_size,
                     after.st_mtim, after.st_ctim, *text};
    if (!sameFile(entry, before))
        return text;
    // Reusing the slot of the same path keeps one entry per path, even when two threads read the
    // file at once.
    for (auto& cached : cache)
        if (cached.path == path)
        {
            cached = std::move(entry);
            return text;
        }
    // Slots are filled in turn, so a ninth path replaces the one in slot 0.
    cache[nextSlot] = std::move(entry);
    nextSlot = (nextSlot + 1) % kEntries;
    return text;
}

} // namespace zorvane::detail
