/*
 * Finds the product's folder and name, links the folder into a temporary home, and points HOME and
 * the binary name override there so that the CSD helpers find it. The destructor resets both and
 * deletes the temporary home. Both settings belong to the whole process, so objects must not
 * overlap, and helpers that depend on them have to be called while the object lives.
 */
#include "ProductLocation.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "BundleLocation.h"
#include "ProductFiles.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

ProductLocation::ProductLocation(const std::string& argument)
{
    std::error_code error;
    // Lexical, not canonical: a folder reached through a link keeps the name it was given by.
    fs::path given = fs::absolute(productOfArgument(argument), error).lexically_normal();
    if (!given.has_filename())
        given = given.parent_path();
    if (error || !fs::exists(given))
        throw std::runtime_error("no such file or folder: " + argument);

    fs::path folder;
    if (fs::is_directory(given))
    {
        folder = given;
        productName = productNameOfFolder(folder);
    }
    else
    {
        if (given.extension() != ".csd")
            throw std::runtime_error("not a folder or a .csd file: " + argument);
        folder = given.parent_path();
        // A CSD given directly names the product itself, whatever its folder is called.
        productName = given.stem().string();
    }
    if (productName.empty())
        throw std::runtime_error("cannot name a product after " + argument);
    const fs::path csdPath = folder / (productName + ".csd");
    // The name may come from a folder without a matching CSD, so the file is checked before
    // anything is created or changed.
    if (!fs::is_regular_file(csdPath))
        throw std::runtime_error("no CSD file at " + csdPath.string());

    std::string pattern = (fs::temp_directory_path() / "zorvane-inspect-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    temporaryHome = pattern;
    const fs::path resources = fs::path(temporaryHome) / "Library" / "ZorvaneAudio";
    fs::create_directories(resources, error);
    if (!error)
        fs::create_directory_symlink(folder, resources / productName, error);
    if (error)
    {
        fs::remove_all(temporaryHome, error);
        throw std::runtime_error("cannot link the product folder: " + error.message());
    }

    // Stays empty when HOME was not set, so that the destructor removes the variable instead of
    // leaving it blank.
    if (const char* home = std::getenv("HOME"))
        previousHome = home;
    setenv("HOME", temporaryHome.c_str(), 1);
    zorvane::File::setBinaryFileNameOverride(productName + ".so");
    // Asked only now, because the answer depends on the settings made just above.
    csd = zorvane::File::getCsdFileAndPath();
}

ProductLocation::~ProductLocation()
{
    zorvane::File::setBinaryFileNameOverride("");
    if (previousHome)
        setenv("HOME", previousHome->c_str(), 1);
    else
        unsetenv("HOME");
    // remove_all removes the link itself, never the product folder it points at.
    std::error_code ignored;
    fs::remove_all(temporaryHome, ignored);
}

} // namespace zorvane_tool
