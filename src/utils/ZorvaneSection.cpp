// The interface section: the text between the first <Zorvane> and the next </Zorvane>.
#include "ZorvaneJsonDepth.h"
#include "ZorvaneUtils.h"

#include <iostream>

namespace zorvane::File
{

// A missing tag gives no value, which differs from the empty string of an empty section.
std::optional<std::string> findZorvaneSection(const std::string& csdText)
{
    static const std::string openTag = "<Zorvane>";
    static const std::string closeTag = "</Zorvane>";
    size_t open = csdText.find(openTag);
    if (open == std::string::npos)
        return std::nullopt;
    size_t begin = open + openTag.size();
    // Searching from begin skips a closing tag that stands before the opening one.
    size_t close = csdText.find(closeTag, begin);
    if (close == std::string::npos)
        return std::nullopt;
    return csdText.substr(begin, close - begin);
}

// The argument is ignored, and a missing section becomes an empty string, which
// parseZorvaneSection then reports as a parse error.
std::string getZorvaneSection(const std::string&)
{
    return findZorvaneSection(getFileAsString("")).value_or(std::string());
}

std::optional<nlohmann::json> parseZorvaneSection(const std::string&)
{
    const std::string section = getZorvaneSection("");
    if (jsonNestsTooDeep(section))
    {
        std::cerr << "Error parsing JSON: it nests deeper than " << kMaxJsonDepth << " levels"
                  << std::endl;
        return std::nullopt;
    }
    try
    {
        // No callback, exceptions on, comments not accepted: a // comment in the section makes the
        // parse fail.
        return nlohmann::json::parse(section, nullptr, true, false);
    }
    catch (const nlohmann::json::exception& e)
    {
        std::cerr << "Error parsing JSON: " << e.what() << std::endl;
        return std::nullopt;
    }
}

} // namespace zorvane::File
