#pragma once
// A widget descriptor file (zorvane/widgets/<type>.js) read the way the plug-in reads it:
// the first "this.props =", the first "{" after it, braces counted blindly to the matching
// "}", the text between parsed as strict JSON.
#include <filesystem>

#include "Problem.h"
#include "ProductFiles.h"

namespace zorvane_tool
{

Problems checkDescriptorFile(const std::filesystem::path& file, const ProductFiles& product);

} // namespace zorvane_tool
