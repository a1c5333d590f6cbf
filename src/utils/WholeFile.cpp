/*
 * Reads a regular file into a string through one descriptor, reporting I/O errors as a reason
 * instead of throwing. The file is opened, examined with fstat and then read until end of file;
 * the size limit is checked before the reading and again on the bytes received, because the
 * reported size may be wrong.
 */
#include "WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvane::detail
{

namespace
{
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<std::string> refuse(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return std::nullopt;
}
} // namespace

std::optional<std::string> readWholeFile(const std::string& path, std::string* whyNot,
                                         size_t maxSize)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return refuse(whyNot, std::strerror(errno));
    struct stat info
    {
    };
    // Asking the open descriptor rather than the path means the file examined is the one read.
    if (::fstat(file.fd, &info) != 0)
        return refuse(whyNot, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse(whyNot, S_ISDIR(info.st_mode) ? "a directory" : "not a regular file");
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxSize)
        return refuse(whyNot, "larger than " + std::to_string(maxSize) + " bytes");
    std::string text;
    // The size is a hint only: files may grow while read, and some report 0.
    size_t capacity = info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096;
    // The spare byte lets a 10-byte file sit in 11, so the read that reports end of file needs no
    // doubling.
    text.resize(capacity);
    size_t used = 0;
    for (;;)
    {
        if (used == text.size())
        {
            if (used > maxSize)
                return refuse(whyNot, "larger than " + std::to_string(maxSize) + " bytes");
            text.resize(text.size() * 2);
        }
        ssize_t got = ::read(file.fd, text.data() + used, text.size() - used);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return refuse(whyNot, std::strerror(errno));
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    // The check in the loop runs only when the buffer is full; this one catches a file that grew
    // past maxSize within it.
    if (used > maxSize)
        return refuse(whyNot, "larger than " + std::to_string(maxSize) + " bytes");
    text.resize(used);
    return text;
}

} // namespace zorvane::detail
