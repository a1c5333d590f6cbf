/*
 * Turns a command's argument into a product's name, folder and CSD path, and maps file paths back
 * to the form the user typed. resolve() fills the fields that display() relies on, and leaves the
 * naming of a folder to productNameOfFolder().
 */
#include "ProductFiles.h"

#include <stdexcept>
#include <vector>

#include "BundleLocation.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

std::string productNameOfFolder(const fs::path& folder)
{
    // Lexical, not canonical: a folder reached through a link keeps the name it was given.
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error).lexically_normal();
    // A trailing separator leaves the last component empty: "Foo/" becomes an absolute path ending
    // in "Foo/", whose parent ends in "Foo".
    if (!absolute.has_filename())
        absolute = absolute.parent_path();
    const std::string own = absolute.filename().string();
    if (fs::is_regular_file(folder / (own + ".csd"), error))
        return own;
    std::vector<std::string> stems;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".csd" && entry.is_regular_file(error))
            stems.push_back(entry.path().stem().string());
    // With no CSD, several, or an unreadable folder, the folder's name stands.
    return stems.size() == 1 ? stems.front() : own;
}

ProductFiles ProductFiles::resolve(const std::string& argument)
{
    std::error_code error;
    ProductFiles product;
    std::string given = productOfArgument(argument);
    // Stops at one character, so that "/" stays a path.
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    const fs::path path(given);
    if (!fs::exists(path, error))
        throw std::runtime_error("no such file or folder: " + argument);
    if (fs::is_directory(path, error))
    {
        product.folder = path;
        product.displayFolder = given;
        product.name = productNameOfFolder(path);
    }
    else
    {
        if (path.extension() != ".csd")
            throw std::runtime_error("not a folder or a .csd file: " + argument);
        // A bare "Foo.csd" has no parent path and lies in the working directory.
        product.folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        product.displayFolder = path.parent_path().empty() ? "." : path.parent_path().string();
        product.name = path.stem().string();
    }
    // A file called "..csd" has the stem ".", which would name a folder rather than a product.
    if (product.name.empty() || product.name == "." || product.name == "..")
        throw std::runtime_error("cannot name a product after " + argument);
    product.csd = product.folder / (product.name + ".csd");
    return product;
}

std::string ProductFiles::display(const fs::path& file) const
{
    std::error_code error;
    // With Foo as displayFolder, a.js inside the folder is shown as "Foo/a.js"; a file in a
    // sibling folder gives a relative path starting with ".." and is shown as it was passed.
    const fs::path relative = fs::relative(file, folder, error);
    if (error || relative.empty() || *relative.begin() == "..")
        return file.string();
    return (fs::path(displayFolder) / relative).string();
}

} // namespace zorvane_tool
