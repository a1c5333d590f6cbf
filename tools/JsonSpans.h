#pragma once
// Where things are in JSON text, for messages that point at a file's line: the parser keeps
// no positions, so valid text is scanned again for the spans of its values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane_tool
{

struct Span
{
    size_t begin = 0; // first character of the value
    size_t end = 0;   // one past its last character
};

struct LineColumn
{
    int line = 1;   // from 1
    int column = 1; // from 1, in bytes
};

LineColumn lineColumnAt(std::string_view text, size_t offset);

// lineColumnAt for many offsets of one text, mostly in increasing order (the widgets of a
// list): each call scans on from the last offset, so a list of n widgets is not n scans of
// the whole file.
class LineColumnCursor
{
public:
    explicit LineColumnCursor(std::string_view whole) : text(whole) {}
    LineColumn at(size_t offset);

private:
    std::string_view text;
    size_t scanned = 0;
    LineColumn position;
};

// The spans of the top-level array's elements in valid JSON text; empty when the text is
// not an array.
std::vector<Span> arrayElementSpans(std::string_view text);

// The offset of the key (its opening quote) among the members of the object whose span is
// given; nothing when the object has no such member.
std::optional<size_t> memberKeyOffset(std::string_view text, Span object, const std::string& key);
// The span of that member's value.
std::optional<Span> memberValueSpan(std::string_view text, Span object, const std::string& key);

// A parse error as an offset into the parsed text and the parser's message without its
// own position prefix.
struct ParseFailure
{
    size_t offset = 0;
    std::string message;
};
ParseFailure describeParseError(const nlohmann::json::parse_error& error, size_t textSize);

} // namespace zorvane_tool
