// The orchestra's nchnls and nchnls_i lines, read as whole lines without regular expressions
// (those recurse per character and cannot take large files).
#include "ZorvaneUtils.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zorvane::File
{

namespace
{
// The characters the regular expression class \s matches in the classic locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Matches one line against  ^\s*<name>\s*=\s*(\d+)\s*$  ignoring case, where the line may
// end in a comment as Csound reads one (";", "//" or "/*" after the count); a count beyond 32
// bits does not match.
std::optional<int> matchCountLine(std::string_view line, std::string_view name)
{
    size_t p = 0;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    if (line.size() - p < name.size())
        return std::nullopt;
    for (char expected : name)
        if (std::tolower(static_cast<unsigned char>(line[p++])) != expected)
            return std::nullopt;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    if (p >= line.size() || line[p] != '=')
        return std::nullopt;
    ++p;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    if (p >= line.size() || !isDigit(line[p]))
        return std::nullopt;
    int64_t value = 0;
    bool tooLarge = false;
    while (p < line.size() && isDigit(line[p]))
    {
        value = value * 10 + (line[p++] - '0');
        if (value > std::numeric_limits<int32_t>::max())
        {
            tooLarge = true;
            value = 0;
        }
    }
    while (p < line.size() && isBlank(line[p]))
        ++p;
    const std::string_view rest = line.substr(p);
    const bool comment = rest.starts_with(';') || rest.starts_with("//") || rest.starts_with("/*");
    if ((p != line.size() && !comment) || tooLarge)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> findCount(const std::string& path, std::string_view name)
{
    const std::string text = getFileAsString(path);
    std::string_view rest(text);
    for (;;)
    {
        size_t end = rest.find('\n');
        if (auto value = matchCountLine(rest.substr(0, end), name))
            return value;
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}
} // namespace

int getNumberOfOutputChannels(const std::string& path)
{
    return findCount(path, "nchnls").value_or(2);
}

int getNumberOfInputChannels(const std::string& path)
{
    return findCount(path, "nchnls_i").value_or(-1);
}

} // namespace zorvane::File
