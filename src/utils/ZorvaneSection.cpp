// The interface section: the text between the first <Zorvane> and the next </Zorvane>.
#include "ZorvaneJsonDepth.h"
#include "ZorvaneUtils.h"

#include <iostream>

namespace zorvane::File
{

std::optional<std::string> findZorvaneSection(const std::string& csdText)
{
    static const std::string openTag = "<Zorvane>";
    static const std::string closeTag = "</Zorvane>";
    size_t open = csdText.find(openTag);
    if (open == std::string::npos)
        return std::nullopt;
    size_t begin = open + openTag.size();
    // The search starts behind the opening tag, so a stray closing tag earlier in the text is not
    // taken for the end.
    size_t close = csdText.find(closeTag, begin);
    if (close == std::string::npos)
        return std::nullopt;
    return csdText.substr(begin, close - begin);
}

std::string getZorvaneSection(const std::string&)
{
    // The argument is ignored. An unreadable file, a missing section and an empty section all come
    // back as empty text.
    return findZorvaneSection(getFileAsString("")).value_or(std::string());
}

std::optional<nlohmann::json> parseZorvaneSection(const std::string&)
{
    return parseSectionText(getZorvaneSection(""));
}

std::optional<nlohmann::json> parseSectionText(const std::string& section, std::string* whyNot)
{
    const auto refuse = [whyNot](const std::string& message)
    {
        // The message goes either to the caller or to standard error, never to both.
        if (whyNot != nullptr)
            *whyNot = message;
        else
            std::cerr << message << std::endl;
        return std::nullopt;
    };
    // Depth is checked on the raw text, so a section nested too deeply is refused before a JSON
    // value is built from it.
    if (jsonNestsTooDeep(section))
        return refuse("Error parsing JSON: it nests deeper than " + std::to_string(kMaxJsonDepth) +
                      " levels");
    try
    {
        // Comments in the JSON count as errors, and so does an empty section: parse throws and the
        // caller gets nullopt.
        return nlohmann::json::parse(section, nullptr, true, false);
    }
    catch (const nlohmann::json::exception& e)
    {
        return refuse(std::string("Error parsing JSON: ") + e.what());
    }
}

} // namespace zorvane::File
