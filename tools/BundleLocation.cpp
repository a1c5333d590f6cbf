/*
 * Finds installed VST 3 and LV2 bundles by name and works out the paths of their modules and CSDs.
 * Both searches walk an ordered list of folders and accept a bundle only if its module file
 * exists, so the order decides which of two installs with one name is found.
 */
#include "BundleLocation.h"

#include <cstdlib>
#include <sstream>

#include "ZorvaneInstall.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

std::vector<fs::path> vst3Folders()
{
    std::vector<fs::path> folders;
    // Without a home directory only the system folders are searched.
    if (const std::string home = zorvane::Install::homeDirectory(); !home.empty())
        folders.push_back(fs::path(home) / ".vst3");
    folders.emplace_back("/usr/lib/vst3");
    folders.emplace_back("/usr/local/lib/vst3");
    return folders;
}

std::optional<fs::path> findInstalledBundle(const std::string& name)
{
    // With an error code, a folder that cannot be examined counts as no match and the search goes
    // on instead of throwing.
    std::error_code error;
    for (const auto& folder : vst3Folders())
    {
        const fs::path bundle = folder / (name + ".vst3");
        if (fs::is_regular_file(bundleModule(bundle), error))
            return bundle;
    }
    return std::nullopt;
}

fs::path bundleModule(const fs::path& bundle)
{
    return bundle / "Contents" / zorvane::Install::bundleArchitecture() /
           (bundle.stem().string() + ".so");
}

fs::path csdOfModule(const fs::path& module)
{
    return zorvane::File::locateCsdFile(zorvane::File::getMacZorvaneResourceDir(),
                                        zorvane::File::getBundleResourceDir(module.string()),
                                        module.stem().string());
}

std::string productOfArgument(const std::string& argument)
{
    fs::path given(argument);
    // Drops trailing slashes: Gain.vst3/ has no file name, and its parent Gain.vst3 has the
    // extension tested below. The root is its own parent, so it has to end the loop.
    while (!given.has_filename() && given.has_parent_path() && given != given.root_path())
        given = given.parent_path();
    const fs::path bundle = fs::absolute(given).lexically_normal();
    if (given.extension() == ".vst3")
        return csdOfModule(bundleModule(bundle)).string();
    if (given.extension() == ".lv2")
        return csdOfModule(lv2BundleModule(bundle)).string();
    return argument;
}

std::vector<fs::path> lv2Folders()
{
    const std::string home = zorvane::Install::homeDirectory();
    std::vector<fs::path> folders;
    // A non-empty LV2_PATH replaces the default folders rather than adding to them.
    if (const char* path = std::getenv("LV2_PATH"); path && *path)
    {
        std::stringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');)
        {
            // As lilv does: a leading ~ is the home directory.
            if (entry.starts_with("~") && !home.empty())
                entry = home + entry.substr(1);
            // Skips empty entries, such as the one between the colons in a::b.
            if (!entry.empty())
                folders.emplace_back(entry);
        }
        return folders;
    }
    if (!home.empty())
        folders.push_back(fs::path(home) / ".lv2");
    folders.emplace_back("/usr/lib/lv2");
    folders.emplace_back("/usr/local/lib/lv2");
    return folders;
}

std::optional<fs::path> findInstalledLv2Bundle(const std::string& name)
{
    std::error_code error;
    for (const auto& folder : lv2Folders())
    {
        const fs::path bundle = folder / (name + ".lv2");
        if (fs::is_regular_file(lv2BundleModule(bundle), error))
            return bundle;
    }
    return std::nullopt;
}

fs::path lv2BundleModule(const fs::path& bundle)
{
    return bundle / (bundle.stem().string() + ".so");
}

} // namespace zorvane_tool
