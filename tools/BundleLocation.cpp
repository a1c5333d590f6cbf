/*
 * Maps product names to installed bundles, and .vst3 paths to the CSD their module would load. The
 * lookup by name walks the host folders in order, while a path argument is normalized and used
 * directly. Both rely on bundleModule for the layout, in which the module shares the bundle's
 * stem.
 */
#include "BundleLocation.h"

#include "ZorvaneInstall.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

std::vector<fs::path> vst3Folders()
{
    std::vector<fs::path> folders;
    // Without a home directory the entry would become a relative .vst3 under the current
    // directory, so it is left out.
    if (const std::string home = zorvane::Install::homeDirectory(); !home.empty())
        folders.push_back(fs::path(home) / ".vst3");
    folders.emplace_back("/usr/lib/vst3");
    folders.emplace_back("/usr/local/lib/vst3");
    return folders;
}

std::optional<fs::path> findInstalledBundle(const std::string& name)
{
    std::error_code error;
    for (const auto& folder : vst3Folders())
    {
        const fs::path bundle = folder / (name + ".vst3");
        // With the error_code overload, a folder that cannot be examined counts as a miss instead
        // of throwing.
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
    // Echo.vst3/ has an empty filename and so no extension; trailing separators are stripped
    // first. The root is its own parent and would loop forever without the last test.
    while (!given.has_filename() && given.has_parent_path() && given != given.root_path())
        given = given.parent_path();
    if (given.extension() != ".vst3")
        return argument;
    return csdOfModule(bundleModule(fs::absolute(given).lexically_normal())).string();
}

} // namespace zorvane_tool
