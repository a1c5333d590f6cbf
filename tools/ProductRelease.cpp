/*
 * Reads a product's version and automatable parameters from its CSD, and compares two such
 * readings. The version is asked for without a path, so readRelease first creates a
 * ProductLocation and keeps it alive until both are read. releaseClash then works on the collected
 * texts alone.
 */
#include "ProductRelease.h"

#include "ProductLocation.h"
#include "ProductVersion.h"
#include "QuietStandardStreams.h"
#include "ZorvaneParser.h"

namespace zorvane_tool
{

namespace
{
// A missing or non-numeric value counts as not automatable, and so does a JSON true: it has to be
// the number 1.
bool isAutomatable(const nlohmann::json& widget)
{
    auto it = widget.find("automatable");
    return it != widget.end() && it->is_number() && it->get<double>() == 1.0;
}

// Gives a text such as gain {"max":1,"min":0}. The whole range is dumped, so a change to one of
// its fields makes two entries differ.
std::string parameterText(const nlohmann::json& widget)
{
    auto channel = widget.find("channel");
    std::string text = channel != widget.end() && channel->is_string()
                           ? channel->get<std::string>()
                           : std::string("(no channel)");
    if (auto range = widget.find("range"); range != widget.end())
        text += " " + range->dump();
    return text;
}
} // namespace

ProductRelease readRelease(const std::string& csd)
{
    ProductLocation location(csd);
    QuietStandardStreams quiet;
    ProductRelease release;
    release.version = zorvane::getProductVersion();
    for (const auto& widget : zorvane::Parser::parseCsdForWidgets(location.csdFile()))
        if (widget.is_object() && isAutomatable(widget))
            release.parameters.push_back(parameterText(widget));
    return release;
}

std::optional<std::string> releaseClash(const ProductRelease& built, const ProductRelease& shipped,
                                        const std::string& shippedWhere)
{
    if (built.version != shipped.version || built.parameters == shipped.parameters)
        return std::nullopt;
    std::string difference;
    // Looks at the length both lists share. If 3 built entries equal the first 3 of 4 shipped
    // ones, no entry differs and the counts are reported instead: "3 parameters, were 4".
    for (size_t i = 0; i < built.parameters.size() && i < shipped.parameters.size(); ++i)
        if (built.parameters[i] != shipped.parameters[i])
        {
            difference = "parameter " + std::to_string(i) + " is " + built.parameters[i] +
                         ", was " + shipped.parameters[i];
            break;
        }
    if (difference.empty())
        difference = std::to_string(built.parameters.size()) + " parameters, were " +
                     std::to_string(shipped.parameters.size());
    return "version " + built.version + " is that of " + shippedWhere +
           ", whose parameters differ (" + difference +
           "); hosts that cached it keep the old list: raise the form's \"version\"";
}

} // namespace zorvane_tool
