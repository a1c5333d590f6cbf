#pragma once
// `zorvane install`: a product folder into the user's VST 3 folder and resource directory.
#include <ostream>
#include <string>

namespace zorvane_tool
{

struct InstallOptions
{
    std::string productDir;
    std::string name;       // empty: the product's own name
    std::string modulePath; // empty: findModule's search
    bool force = false;
};

int install(const InstallOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
