// Small text helpers of the widget property rules.
#include "ZorvaneUtils.h"

namespace zorvane
{

std::string Utils::sanitisePath(const std::string& text)
{
    // Trailing backslashes are dropped before the others are turned, so "a\b\" becomes "a/b"; text
    // of backslashes alone becomes empty.
    size_t end = text.find_last_not_of('\\');
    std::string path = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string Utils::toLower(const std::string& text)
{
    std::string lower = text;
    // Only ASCII letters change, so UTF-8 sequences stay intact.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace zorvane
