#pragma once
// A limit on how deeply JSON may nest. Parsing is iterative, but copying, merging, printing
// and walking a value recurse once per level: text nested deeper than this is refused before
// it becomes a value, so no product or page can exhaust a thread's stack.
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane
{

inline constexpr int kMaxJsonDepth = 256;

// True when arrays and objects in the text (outside strings) nest deeper than kMaxJsonDepth.
// The text need not be valid JSON.
bool jsonNestsTooDeep(std::string_view text);
// The offset of the first bracket past the limit, or std::string_view::npos.
size_t jsonDepthExceededAt(std::string_view text);

// The same bound for a value that did not come from checked text: true when it nests arrays or
// objects more than limit deep ("[]" is one, "[[1]]" two). Recurses at most limit + 1 levels.
bool valueNestsTooDeep(const nlohmann::json& value, int limit = kMaxJsonDepth);

} // namespace zorvane
