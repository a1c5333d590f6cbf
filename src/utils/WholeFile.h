#pragma once
// Reads a whole file in one go; the reader and descriptor lookup call this once per file.
#include <cstddef>
#include <optional>
#include <string>

namespace zorvane::detail
{
// Product text files (CSD, widget list, descriptors) larger than this are not read: a file
// linked to a device or a huge file would otherwise be read until memory runs out.
inline constexpr size_t kMaxProductFileSize = size_t{64} << 20;

// The file's bytes, or nothing when it cannot be opened for reading (missing, no permission),
// is not a regular file (a directory, a FIFO, a device) or holds more than maxSize bytes;
// whyNot then says which, when given.
std::optional<std::string> readWholeFile(const std::string& path, std::string* whyNot = nullptr,
                                         size_t maxSize = kMaxProductFileSize);
} // namespace zorvane::detail
