#pragma once
// One load of a product reads its CSD from many places (identity, channel counts, the
// interface section, Csound's own text); an unchanged file is read from disk once.
#include <optional>
#include <string>

namespace zorvane::detail
{
// The file's text as readWholeFile gives it, from memory while the file keeps its identity,
// size and change times. A file written within the last two seconds is always read again:
// the file system's clock is coarse, so a second write in the same tick could keep every one
// of those the same.
std::optional<std::string> readFileTextCached(const std::string& path,
                                              std::string* whyNot = nullptr);
} // namespace zorvane::detail
