#pragma once
// Where installed bundles are and which product folder a bundle's module loads: the folders
// Linux hosts search for VST 3 and LV2 bundles, and the module's own choice of CSD.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvane_tool
{

// The folders Linux VST 3 hosts search, in their order: ~/.vst3, /usr/lib/vst3,
// /usr/local/lib/vst3.
std::vector<std::filesystem::path> vst3Folders();
// The first Name.vst3 in those folders that holds its module; nothing when none does.
std::optional<std::filesystem::path> findInstalledBundle(const std::string& name);
// Name.vst3/Contents/<arch>/Name.so.
std::filesystem::path bundleModule(const std::filesystem::path& bundle);
// The CSD a module would load: the per-user product folder's, else its bundle's own.
std::filesystem::path csdOfModule(const std::filesystem::path& module);
// For a path ending in .vst3 or .lv2, the CSD its module would load; the argument itself
// otherwise.
std::string productOfArgument(const std::string& argument);

// The folders LV2 hosts search, in lilv's order: those of $LV2_PATH, else ~/.lv2,
// /usr/lib/lv2 and /usr/local/lib/lv2.
std::vector<std::filesystem::path> lv2Folders();
// The first Name.lv2 in those folders that holds its module; nothing when none does.
std::optional<std::filesystem::path> findInstalledLv2Bundle(const std::string& name);
// Name.lv2/Name.so.
std::filesystem::path lv2BundleModule(const std::filesystem::path& bundle);

} // namespace zorvane_tool
