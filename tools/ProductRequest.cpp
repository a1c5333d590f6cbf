/*
 * Turns the folder, name and module path given on the command line into a checked install request.
 * resolveRequest settles the folder first, then the module and last the name, so defaultName is
 * asked only when no name was given and can still throw after both checks have passed.
 */
#include "ProductRequest.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "ModuleLocation.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
std::string defaultName(const ProductFiles& product)
{
    // With an error_code a path that cannot be examined counts as absent instead of throwing, so
    // the exception below, which names product and folder, is the one that leaves.
    std::error_code error;
    if (fs::is_regular_file(product.csd, error))
        return product.name;
    bool others = false;
    for (const auto& entry : fs::directory_iterator(product.folder, error))
        others = others || entry.path().extension() == ".csd";
    throw std::runtime_error("no " + product.name + ".csd in " + product.displayFolder +
                             (others ? " (and more than one other .csd)" : ""));
}
} // namespace

zorvane::Install::Request resolveRequest(const ProductSource& source)
{
    const ProductFiles product = ProductFiles::resolve(source.productDir);
    if (!fs::is_directory(product.folder))
        throw std::runtime_error("not a product folder: " + source.productDir);
    // Filled by findModule for the error message.
    std::string searched;
    const auto module = findModule(source.modulePath, searched);
    if (!module)
        throw std::runtime_error("no plug-in module found (looked at " + searched +
                                 "); build it or pass --module PATH");

    zorvane::Install::Request request;
    request.name = source.name.empty() ? defaultName(product) : source.name;
    request.modulePath = *module;
    request.productDir = product.folder.string();
    request.describeLv2 = zorvane::Install::describeLv2Bundle;
    return request;
}

} // namespace zorvane_tool
