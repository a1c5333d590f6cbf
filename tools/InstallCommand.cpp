/*
 * Turns the command's options into an install request, has it carried out and prints where the
 * bundle and product went.
 */
#include "InstallCommand.h"

#include <stdexcept>

#include "ProductRequest.h"
#include "ZorvaneInstall.h"

namespace zorvane_tool
{

int install(const InstallOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        zorvane::Install::Request request =
            resolveRequest({options.productDir, options.name, options.modulePath});
        request.force = options.force;
        const auto result = zorvane::Install::installProduct(request);
        // Raised as an exception so that a failed installation and an unusable request both leave
        // through the catch, with one line and status 1.
        if (!result.ok)
            throw std::runtime_error(result.message);
        out << "installed " << request.name << "\n"
            << "  bundle:  " << result.bundlePath << "\n"
            << "  product: " << result.productPath << "\n";
        if (!result.lv2BundlePath.empty())
            out << "  lv2:     " << result.lv2BundlePath << "\n";
        // A warning goes to errors, but the product is installed, so the status stays 0.
        if (!result.warning.empty())
            errors << "zorvane: warning: " << result.warning << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
