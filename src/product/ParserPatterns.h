#pragma once
// The few text patterns the widget list reader looks for, found by plain scanning: a
// backtracking regex engine recurses per character and overflows the stack on large sections.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::Parser
{
// True when the text holds "type", optional white space, ":", optional white space, "form"
// (each word in double quotes), anywhere.
bool containsFormType(std::string_view text);

// The quoted path of the first line of the form #include "<path>.json": white space may follow
// "#include"; the path holds no double quote and ends in ".json" with at least one character
// before it. Nothing when there is none.
std::optional<std::string_view> findJsonInclude(std::string_view text);
} // namespace zorvane::Parser
