#pragma once
// Reads a whole file in one go; the reader and descriptor lookup call this once per file.
#include <optional>
#include <string>

namespace zorvane::detail
{
// The file's bytes, or nothing when it cannot be opened for reading (missing, no permission,
// a directory).
std::optional<std::string> readWholeFile(const std::string& path);
} // namespace zorvane::detail
