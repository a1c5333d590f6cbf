#include "ZorvaneJsonDepth.h"

namespace zorvane
{

namespace
{
// levelsLeft counts the containers still allowed, this one included.
bool deeper(const nlohmann::json& value, int levelsLeft)
{
    if (!value.is_structured())
        return false;
    if (levelsLeft <= 0)
        return true;
    for (const auto& member : value)
        if (deeper(member, levelsLeft - 1))
            return true;
    return false;
}
} // namespace

bool jsonNestsTooDeep(std::string_view text)
{
    return jsonDepthExceededAt(text) != std::string_view::npos;
}

size_t jsonDepthExceededAt(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t at = 0; at < text.size(); ++at)
    {
        const char c = text[at];
        if (inString)
        {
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
                return at;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return std::string_view::npos;
}

bool valueNestsTooDeep(const nlohmann::json& value, int limit)
{
    return deeper(value, limit);
}

} // namespace zorvane
