#include "Lv2DescriptionCheck.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "BundleLocation.h"
#include "ZorvaneInstall.h"
#include "ZorvaneLV2Describe.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
std::string readAll(const fs::path& path)
{
    // An installed bundle's file is read as the plug-in reads product files: never a FIFO.
    return zorvane::detail::readWholeFile(path.string()).value_or(std::string());
}

// What writes the bundle anew: install for the user's own, a new bundle for any other.
std::string remedy(const ProductFiles& product, const fs::path& bundle)
{
    const std::string home = zorvane::Install::homeDirectory();
    const bool own =
        !home.empty() && bundle == fs::path(zorvane::Install::lv2BundlePathFor(home, product.name));
    if (own)
        return "run `zorvane install " + product.displayFolder + " --force` to write it anew";
    return "make it anew with `zorvane bundle " + product.displayFolder +
           " --out OUT` (or `zorvane package`) and put OUT/" + product.name + ".lv2 in its place";
}
} // namespace

std::optional<Problem> checkInstalledLv2Description(const ProductFiles& product)
{
    const auto bundle = findInstalledLv2Bundle(product.name);
    if (!bundle)
        return std::nullopt;
    const fs::path module = lv2BundleModule(*bundle);
    const fs::path csd = csdOfModule(module);
    std::error_code error;
    if (!fs::is_regular_file(csd, error))
        return std::nullopt;
    const auto described = zorvane::Install::describeLv2Bundle(module.string(), product.name,
                                                               csd.parent_path().string());
    // A module that cannot answer says nothing about the files; hosts report it as they load.
    if (described.outcome != zorvane::Install::Lv2Description::Outcome::kDescribed)
        return std::nullopt;
    std::string stale;
    for (const auto& [file, text] : {std::pair{std::string("manifest.ttl"), &described.manifest},
                                     std::pair{product.name + ".ttl", &described.pluginTurtle}})
        if (readAll(*bundle / file) != *text)
            stale += (stale.empty() ? "" : " and ") + (*bundle / file).string();
    if (stale.empty())
        return std::nullopt;
    return Problem{product.display(product.csd), 0, 0,
                   "the installed " + stale + " no longer describe" +
                       (stale.find(" and ") == std::string::npos ? "s " : " ") + product.name +
                       " as its module loads it (" + csd.string() +
                       "): LV2 hosts connect the ports named there; " + remedy(product, *bundle),
                   true};
}

} // namespace zorvane_tool
