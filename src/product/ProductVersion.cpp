/*
 * Looks up the form's "version" in three steps, from the module's CSD to the section's text to the
 * parsed section, each handing on to the next.
 */
#include "ProductVersion.h"

#include "ZorvaneUtils.h"

namespace zorvane
{

std::string getProductVersion()
{
    return getProductVersion(File::getZorvaneSection(""));
}

std::string getProductVersion(const std::string& section)
{
    // Checked first because parse throws on invalid text.
    if (!nlohmann::json::accept(section))
        return kDefaultProductVersion;
    return versionInSection(nlohmann::json::parse(section));
}

std::string versionInSection(const nlohmann::json& section)
{
    const auto version = Utils::findPropertyInForm<std::string>(section, "version");
    return version && !version->empty() ? *version : kDefaultProductVersion;
}

} // namespace zorvane
