#pragma once
// The product's "pluginId", which goes into the class ID hosts index it by: missing (every such
// product shares the default), longer than the four characters that count, or the same as an
// installed product's.
#include <map>
#include <string>

#include "Problem.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

// The part of each installed product's "pluginId" that reaches the class ID, by product name,
// products below home/Library/ZorvaneAudio (none for an empty home).
std::map<std::string, std::string> installedPluginIds(const std::string& home);

// Warnings only; home is where installed products are looked for (empty: none).
Problems checkPluginId(const ProductFiles& product, const std::string& csdText,
                       const std::string& home);

} // namespace zorvane_tool
