#include "ParserPatterns.h"

namespace zorvane::Parser
{

namespace
{
// White space as the regex class \s sees it in the "C" locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skipSpace(std::string_view text, size_t pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

bool startsWithAt(std::string_view text, size_t pos, std::string_view word)
{
    return text.size() - pos >= word.size() && text.compare(pos, word.size(), word) == 0;
}
} // namespace

bool containsFormType(std::string_view text)
{
    constexpr std::string_view key = "\"type\"";
    constexpr std::string_view value = "\"form\"";
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
    {
        size_t pos = skipSpace(text, at + key.size());
        if (pos == text.size() || text[pos] != ':')
            continue;
        pos = skipSpace(text, pos + 1);
        if (startsWithAt(text, pos, value))
            return true;
    }
    return false;
}

std::optional<std::string_view> findJsonInclude(std::string_view text)
{
    constexpr std::string_view directive = "#include";
    constexpr std::string_view extension = ".json";
    for (size_t at = text.find(directive); at != std::string_view::npos;
         at = text.find(directive, at + 1))
    {
        size_t open = skipSpace(text, at + directive.size());
        if (open == text.size() || text[open] != '"')
            continue;
        // The path cannot hold a quote, so it must end at the next one.
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt; // no later directive can find a closing quote either
        std::string_view path = text.substr(open + 1, close - open - 1);
        if (path.size() > extension.size() && path.ends_with(extension))
            return path;
    }
    return std::nullopt;
}

} // namespace zorvane::Parser
