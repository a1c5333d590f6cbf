// Small path and file helpers used to reach the CSD and the files beside it.
#include "ZorvaneUtils.h"

#include "FileTextCache.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvane::File
{

std::string joinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (a.back() != '/' && b.front() != '/')
        return a + "/" + b;
    return a + b;
}

std::string withExtension(const std::string& path, const std::string& ext)
{
    return std::filesystem::path(path).replace_extension(ext).string();
}

std::string formatPath(const std::string& path)
{
    std::string result = path;
    while (!result.empty() && result.back() == '\\')
        result.pop_back();
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

std::string getFileAsString(const std::string& path)
{
    return detail::readFileTextCached(path.empty() ? getCsdFileAndPath() : path)
        .value_or(std::string());
}

bool fileExists(const std::string& path)
{
    // A regular file only: a directory opens for reading on Linux but holds no file content,
    // and opening a FIFO would wait for a writer.
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

bool directoryExists(const std::string& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return false;
    // S_ISDIR rather than a bare bit test: sockets and block devices share that bit.
    return S_ISDIR(info.st_mode);
}

} // namespace zorvane::File
