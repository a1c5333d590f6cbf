#include "InstallCommand.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "ModuleLocation.h"
#include "ProductFiles.h"
#include "ZorvaneInstall.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
// The folder's own name when it holds <folder>.csd, else the stem of its only .csd.
std::string defaultName(const ProductFiles& product)
{
    if (fs::is_regular_file(product.csd))
        return product.name;
    std::vector<std::string> stems;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(product.folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".csd")
            stems.push_back(entry.path().stem().string());
    if (stems.size() == 1)
        return stems.front();
    throw std::runtime_error("no " + product.name + ".csd in " + product.displayFolder +
                             (stems.empty() ? "" : " (and more than one other .csd)"));
}
} // namespace

int install(const InstallOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        const ProductFiles product = ProductFiles::resolve(options.productDir);
        if (!fs::is_directory(product.folder))
            throw std::runtime_error("not a product folder: " + options.productDir);
        std::string searched;
        const auto module = findModule(options.modulePath, searched);
        if (!module)
            throw std::runtime_error("no plug-in module found (looked at " + searched +
                                     "); build it or pass --module PATH");

        zorvane::Install::Request request;
        request.name = options.name.empty() ? defaultName(product) : options.name;
        request.modulePath = *module;
        request.productDir = product.folder.string();
        request.force = options.force;
        const auto result = zorvane::Install::installProduct(request);
        if (!result.ok)
            throw std::runtime_error(result.message);
        out << "installed " << request.name << "\n"
            << "  bundle:  " << result.bundlePath << "\n"
            << "  product: " << result.productPath << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
