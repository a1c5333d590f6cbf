#pragma once
// A limit on how deeply JSON may nest. Parsing is iterative, but copying, merging, printing
// and walking a value recurse once per level: text nested deeper than this is refused before
// it becomes a value, so no product or page can exhaust a thread's stack.
#include <string_view>

namespace zorvane
{

inline constexpr int kMaxJsonDepth = 256;

// True when arrays and objects in the text (outside strings) nest deeper than kMaxJsonDepth.
// The text need not be valid JSON.
bool jsonNestsTooDeep(std::string_view text);

} // namespace zorvane
