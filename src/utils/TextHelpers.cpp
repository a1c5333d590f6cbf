// Small text transformations shared by the widget rules.
#include "ZorvaneUtils.h"

namespace zorvane::Utils
{

std::string sanitisePath(const std::string& text)
{
    return File::formatPath(text);
}

std::string toLower(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace zorvane::Utils
