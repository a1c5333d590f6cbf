#pragma once
// `zorvane bundle`: a self-contained NAME.vst3 holding the module, its editor helper and the
// product folder, to be copied into any VST 3 folder.
#include <ostream>
#include <string>

namespace zorvane_tool
{

struct BundleOptions
{
    std::string productDir;
    std::string name;       // empty: the product's own name
    std::string modulePath; // empty: findModule's search
    std::string outDir;
};

// Replaces a bundle already in outDir, warning on errors when it had the same version with
// other parameters.
int bundle(const BundleOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
