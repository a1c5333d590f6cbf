#pragma once
// Bounds on what product files may hand the widget code: copying, comparing and printing a
// JSON value recurse once per level, so a value nested without bound would overflow the
// stack; a long text in a log record is cut to an excerpt.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane
{

// Widgets nest a few levels; anything past this is refused where it enters.
inline constexpr size_t kMaxJsonDepth = 64;

// True when value nests arrays or objects more than limit deep ("[]" is one, "[[1]]" two).
// Recurses at most limit + 1 levels.
bool nestsDeeperThan(const nlohmann::json& value, size_t limit = kMaxJsonDepth);

// At most width characters of text around offset, with "..." where it was cut and control
// characters shown as spaces, for log records about large files.
std::string excerpt(std::string_view text, size_t offset = 0, size_t width = 300);

} // namespace zorvane
