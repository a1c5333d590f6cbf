#pragma once
// The product's "pluginId", which goes into the class ID hosts index it by: missing (every such
// product shares the default), longer than the four characters that count, or the same as an
// installed product's.
#include <string>

#include "Problem.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

// Warnings only; home is where installed products are looked for (empty: none).
Problems checkPluginId(const ProductFiles& product, const std::string& csdText,
                       const std::string& home);

} // namespace zorvane_tool
