/*
 * Scans JSON text once, tracking open brackets outside strings, and stops as soon as they exceed
 * the limit. It needs no parser and does not recurse.
 */
#include "ZorvaneJsonDepth.h"

namespace zorvane
{

bool jsonNestsTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text)
    {
        if (inString)
        {
            // An escaped quote must not end the string, or brackets after it would count.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxJsonDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

} // namespace zorvane
