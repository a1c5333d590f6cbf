/*
 * Looks up one text key in the form widget of a CSD, treating unreadable JSON, a missing key and
 * an empty text alike as nothing.
 */
#include "FormText.h"

#include "ProductLocation.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

std::optional<std::string> formText(const std::string& csd, const std::string& key)
{
    ProductLocation location(csd);
    const std::string section = zorvane::File::getZorvaneSection("");
    if (!nlohmann::json::accept(section))
        return std::nullopt;
    // accept has passed this same text, so parse does not throw.
    auto value =
        zorvane::Utils::findPropertyInForm<std::string>(nlohmann::json::parse(section), key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace zorvane_tool
