/*
 * Rescans JSON text by bytes to find where values and keys lie, and turns offsets into lines and
 * columns. The skip helpers take a position and return the one after what they passed; the array
 * and member searches advance by them, so a span from one search can be the object given to the
 * next. They check little of the grammar, so the text should have parsed already. Parse failures
 * are instead placed by the parser's own byte count.
 */
#include "JsonSpans.h"

#include <regex>

namespace zorvane_tool
{

namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view text, size_t pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

// pos is at the opening quote; returns the position after the closing one.
size_t skipString(std::string_view text, size_t pos)
{
    for (++pos; pos < text.size(); ++pos)
    {
        if (text[pos] == '\\')
            ++pos;
        else if (text[pos] == '"')
            return pos + 1;
    }
    return text.size();
}

// pos is at the first character of a value; returns the position after it.
size_t skipValue(std::string_view text, size_t pos)
{
    if (pos >= text.size())
        return pos;
    if (text[pos] == '"')
        return skipString(text, pos);
    if (text[pos] == '[' || text[pos] == '{')
    {
        // One depth serves both bracket kinds, since valid text nests them properly. Strings are
        // skipped whole, so their brackets don't count: [1,{"a":"]"}] takes depth through 1, 2, 1,
        // 0.
        int depth = 0;
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c == '"')
            {
                pos = skipString(text, pos);
                continue;
            }
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && --depth == 0)
                return pos + 1;
            ++pos;
        }
        return pos;
    }
    // Numbers, true, false and null have no closing mark, so they run up to a space, comma or
    // closing bracket.
    while (pos < text.size() && !isSpace(text[pos]) && text[pos] != ',' && text[pos] != ']' &&
           text[pos] != '}')
        ++pos;
    return pos;
}
} // namespace

LineColumn LineColumnCursor::at(size_t offset)
{
    const size_t stop = std::min(offset, text.size());
    // The scan only moves forward, so an earlier offset starts again from the top.
    if (stop < scanned)
    {
        scanned = 0;
        position = LineColumn{};
    }
    for (; scanned < stop; ++scanned)
    {
        if (text[scanned] == '\n')
        {
            ++position.line;
            position.column = 1;
        }
        else
            ++position.column;
    }
    return position;
}

LineColumn lineColumnAt(std::string_view text, size_t offset)
{
    LineColumn result;
    const size_t stop = std::min(offset, text.size());
    for (size_t i = 0; i < stop; ++i)
    {
        if (text[i] == '\n')
        {
            ++result.line;
            result.column = 1;
        }
        else
            ++result.column;
    }
    return result;
}

// Offsets are into the whole text: [1, 22] gives the spans 1 to 2 and 4 to 6.
std::vector<Span> arrayElementSpans(std::string_view text)
{
    std::vector<Span> spans;
    size_t pos = skipSpace(text, 0);
    if (pos >= text.size() || text[pos] != '[')
        return spans;
    pos = skipSpace(text, pos + 1);
    while (pos < text.size() && text[pos] != ']')
    {
        const size_t end = skipValue(text, pos);
        spans.push_back({pos, end});
        pos = skipSpace(text, end);
        if (pos < text.size() && text[pos] == ',')
            pos = skipSpace(text, pos + 1);
        else
            break;
    }
    return spans;
}

std::optional<size_t> memberKeyOffset(std::string_view text, Span object, const std::string& key)
{
    if (object.begin >= text.size() || text[object.begin] != '{')
        return std::nullopt;
    size_t pos = skipSpace(text, object.begin + 1);
    while (pos < object.end && text[pos] == '"')
    {
        const size_t keyEnd = skipString(text, pos);
        // Keys may be escaped; compare their decoded text.
        const auto decoded = nlohmann::json::parse(text.substr(pos, keyEnd - pos), nullptr, false);
        // With exceptions off, a key that fails to parse is a discarded value, not a string, and
        // simply doesn't match.
        if (decoded.is_string() && decoded.get_ref<const std::string&>() == key)
            return pos;
        pos = skipSpace(text, keyEnd);
        if (pos < object.end && text[pos] == ':')
            pos = skipSpace(text, pos + 1);
        // Passing the value whole keeps keys of nested objects from matching.
        pos = skipSpace(text, skipValue(text, pos));
        if (pos < object.end && text[pos] == ',')
            pos = skipSpace(text, pos + 1);
        else
            break;
    }
    return std::nullopt;
}

std::optional<Span> memberValueSpan(std::string_view text, Span object, const std::string& key)
{
    const auto keyAt = memberKeyOffset(text, object, key);
    if (!keyAt)
        return std::nullopt;
    // The key is measured in the text, as escapes can make it longer there than the decoded key.
    size_t pos = skipSpace(text, skipString(text, *keyAt));
    if (pos >= text.size() || text[pos] != ':')
        return std::nullopt;
    pos = skipSpace(text, pos + 1);
    return Span{pos, skipValue(text, pos)};
}

ParseFailure describeParseError(const nlohmann::json::parse_error& error, size_t textSize)
{
    static const std::regex prefix(
        R"(^\[json\.exception\.[a-z_]+\.\d+\] (parse error)?( at line \d+, column \d+)?: ?)");
    ParseFailure failure;
    // The parser counts bytes from 1, so byte 5 becomes offset 4; 0 stays 0, and the cap keeps
    // errors at the end of input within the text.
    failure.offset = std::min(error.byte > 0 ? error.byte - 1 : 0, textSize);
    failure.message = std::regex_replace(std::string(error.what()), prefix, "");
    return failure;
}

} // namespace zorvane_tool
