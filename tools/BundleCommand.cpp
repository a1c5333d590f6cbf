/*
 * Writes a product's bundle into an output folder, prints where it went and returns 0, or 1 with a
 * message when a step throws. The release data of a bundle about to be replaced is read before the
 * new one is written and compared afterwards. Findings that do not stop the bundling are warnings
 * and leave the status at 0.
 */
#include "BundleCommand.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "ProductRelease.h"
#include "ProductRequest.h"
#include "ZorvaneInstall.h"
#include "webview/WebViewHelperProtocol.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

int bundle(const BundleOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        // Comes first because options.name may be empty, while the paths below need the resolved
        // name.
        const zorvane::Install::Request request =
            resolveRequest({options.productDir, options.name, options.modulePath});
        const fs::path previousBundle = fs::path(options.outDir) / (request.name + ".vst3");
        const fs::path previousCsd = fs::path(zorvane::Install::bundledProductPathFor(
                                         previousBundle.string(), request.name)) /
                                     (request.name + ".csd");
        // Stays empty when there is no earlier CSD, which skips the comparison at the end.
        std::optional<ProductRelease> previous;
        if (fs::is_regular_file(previousCsd))
            previous = readRelease(previousCsd.string());

        const auto result = zorvane::Install::bundleProduct(request, options.outDir);
        // Failure is reported in the result, so it is thrown to share the handler below.
        if (!result.ok)
            throw std::runtime_error(result.message);
        out << "bundled " << request.name << "\n"
            << "  bundle: " << result.bundlePath << "\n";
        if (!result.lv2BundlePath.empty())
            out << "  lv2:    " << result.lv2BundlePath << "\n";
        if (!result.warning.empty())
            errors << "zorvane: warning: " << result.warning << "\n";
        if (!fs::is_regular_file(fs::path(result.bundlePath) / "Contents" /
                                 zorvane::Install::bundleArchitecture() /
                                 iplug::webview_helper::kHelperExecutable))
            errors << "zorvane: warning: no editor helper "
                   << iplug::webview_helper::kHelperExecutable << " beside " << request.modulePath
                   << ": the bundle's product has no editor\n";
        if (previous)
        {
            // The new release is read from the bundle just written, not from the source folder.
            const fs::path csd = fs::path(result.productPath) / (request.name + ".csd");
            if (auto clash =
                    releaseClash(readRelease(csd.string()), *previous, "the bundle it replaced"))
                errors << "zorvane: warning: " << *clash << "\n";
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
