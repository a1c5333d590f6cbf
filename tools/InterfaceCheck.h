#pragma once
// The interface side of `zorvane check`: the <Zorvane> section (or the JSON file it hands the
// widgets to), its entries and their descriptors, the channel configuration against the
// orchestra's channel counts, channels shared in ways that change behaviour, and the
// parameters the plug-in would have to skip.
//
// Call while a ProductLocation presents the product: the plug-in's readers find descriptors
// only below the resource directory.
#include <string>

#include "Problem.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

Problems checkInterface(const ProductFiles& product, const std::string& csdText);

} // namespace zorvane_tool
