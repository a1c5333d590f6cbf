#include "ProductVersion.h"

#include "ZorvaneUtils.h"

namespace zorvane
{

std::string getProductVersion()
{
    const std::string section = File::getZorvaneSection("");
    if (!nlohmann::json::accept(section))
        return kDefaultProductVersion;
    const auto version =
        Utils::findPropertyInForm<std::string>(nlohmann::json::parse(section), "version");
    return version && !version->empty() ? *version : kDefaultProductVersion;
}

} // namespace zorvane
