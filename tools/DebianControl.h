#pragma once
// The control file of a product's Debian package, and the names and versions Debian accepts.
#include <cstdint>
#include <string>

namespace zorvane_tool
{

struct DebianControl
{
    std::string package;
    std::string version;
    std::string architecture;
    std::string maintainer;
    std::string depends; // may be empty
    uintmax_t installedSizeKiB = 0;
    std::string summary;     // the description's first line
    std::string description; // further lines, each shown indented
};

// "zorvane-" and the product's name in lower case, each character Debian does not allow in a
// package name replaced by "-".
std::string debianPackageName(const std::string& productName);
// A version as Debian reads it without an epoch: starting with a digit, of letters, digits
// and ".+~", with at most one "-" before a non-empty revision.
bool isDebianVersion(const std::string& version);
// The control file's text: one field a line, the description continued on indented lines.
std::string controlText(const DebianControl& control);

} // namespace zorvane_tool
