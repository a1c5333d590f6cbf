#pragma once
// A product folder as `zorvane check` names its files: paths inside the folder are shown
// below the folder as the user wrote it, so that messages point at files the user can open.
#include <filesystem>
#include <string>

namespace zorvane_tool
{

// Every command names a product folder's product alike: after the folder when it holds
// <folder>.csd, else after the only .csd it holds (a folder UxDelay2 holding UxDelay.csd is
// the product UxDelay); else after the folder, whose <folder>.csd is then missing.
std::string productNameOfFolder(const std::filesystem::path& folder);

struct ProductFiles
{
    std::string name;             // the product: the CSD's stem (productNameOfFolder)
    std::filesystem::path folder; // where the files are
    std::filesystem::path csd;    // folder / name.csd (it may be missing)
    std::string displayFolder;    // the folder as given, without a trailing separator

    // A folder, a .csd file inside its folder, or a .vst3 bundle (the product its module would
    // load). Throws std::runtime_error with a one-line
    // reason for anything else.
    static ProductFiles resolve(const std::string& argument);
    // How messages name a file: below displayFolder when it lies in the folder.
    std::string display(const std::filesystem::path& file) const;
};

} // namespace zorvane_tool
