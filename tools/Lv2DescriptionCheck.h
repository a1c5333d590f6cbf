#pragma once
// The installed LV2 bundle of a product's name against its module: LV2 hosts read the ports
// from the bundle's Turtle files without loading the module, so files written before the
// product's channels or parameters changed connect the wrong ports.
#include <optional>

#include "Problem.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

// A warning when the bundle LV2 hosts find first for the product's name has Turtle files other
// than its module writes now for the product it loads, naming the command that writes them
// anew; nothing when there is no such bundle or it is up to date.
std::optional<Problem> checkInstalledLv2Description(const ProductFiles& product);

} // namespace zorvane_tool
