// Fills "<>" placeholders strictly left to right; inserted texts are never rescanned.
#include "ZorvaneStringFormatter.h"

namespace zorvane
{

std::string StringFormatter::processTemplate(const std::string& templ,
                                             const std::vector<std::string>& texts)
{
    std::string result;
    result.reserve(templ.size());
    size_t next = 0;
    for (size_t p = 0; p < templ.size(); ++p)
    {
        if (templ[p] == '<' && p + 1 < templ.size() && templ[p + 1] == '>' && next < texts.size())
        {
            result += texts[next++];
            ++p;
        }
        else
            result += templ[p];
    }
    return result;
}

} // namespace zorvane
