#pragma once
// A product as hosts remember it: its version and its parameter list. Hosts cache a plug-in's
// parameters by class ID and version, so a rebuild that changes the parameters under the same
// version leaves hosts showing the old list.
#include <optional>
#include <string>
#include <vector>

namespace zorvane_tool
{

struct ProductRelease
{
    std::string version;
    // One entry per host parameter, in order: the widget's channel and its range.
    std::vector<std::string> parameters;
};

// The release of the product whose CSD is at csd (its widget descriptors beside it).
// Throws std::runtime_error when there is no CSD there.
ProductRelease readRelease(const std::string& csd);

// Why shipping `built` where `shipped` (at shippedWhere) was is a problem: the same version
// with other parameters. Nothing when the versions differ or the parameters are the same.
std::optional<std::string> releaseClash(const ProductRelease& built, const ProductRelease& shipped,
                                        const std::string& shippedWhere);

} // namespace zorvane_tool
