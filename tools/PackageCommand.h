#pragma once
// `zorvane package`: a Debian package that installs the product's self-contained bundle into
// /usr/lib/vst3 for every user, depending on the packages its binaries link against.
#include <ostream>
#include <string>

namespace zorvane_tool
{

struct PackageOptions
{
    std::string productDir;
    std::string name;       // empty: the product's own name
    std::string modulePath; // empty: findModule's search
    std::string outDir;
};

int package(const PackageOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
