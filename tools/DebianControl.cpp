/*
 * Turns a product's details into the text of a Debian control file, and offers the naming and
 * version rules that go with it. The functions share no state, and controlText writes its fields
 * unchecked: it does not call isDebianVersion.
 */
#include "DebianControl.h"

#include <cctype>
#include <sstream>

namespace zorvane_tool
{

namespace
{
bool isVersionCharacter(char c)
{
    // "-" is missing because isDebianVersion judges it by position. The cast matters: isalnum is
    // undefined for negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '~';
}
} // namespace

std::string debianPackageName(const std::string& productName)
{
    std::string name = "zorvane-";
    for (const char c : productName)
    {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool allowed = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ||
                             lower == '+' || lower == '.' || lower == '-';
        // "My Synth!" gives "zorvane-my-synth-". Different products can end up with the same name:
        // "A B" and "A-B" both give "zorvane-a-b".
        name += allowed ? lower : '-';
    }
    return name;
}

bool isDebianVersion(const std::string& version)
{
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front())))
        return false;
    // "1.2-3" passes, while "1.2-" and "1-2-3" fail.
    const size_t dash = version.find('-');
    if (dash != std::string::npos &&
        (dash + 1 == version.size() || version.find('-', dash + 1) != std::string::npos))
        return false;
    for (size_t i = 0; i < version.size(); ++i)
        if (i != dash && !isVersionCharacter(version[i]))
            return false;
    return true;
}

std::string controlText(const DebianControl& control)
{
    std::ostringstream text;
    text << "Package: " << control.package << "\n"
         << "Version: " << control.version << "\n"
         << "Architecture: " << control.architecture << "\n"
         << "Maintainer: " << control.maintainer << "\n";
    if (!control.depends.empty())
        text << "Depends: " << control.depends << "\n";
    text << "Installed-Size: " << control.installedSizeKiB << "\n"
         << "Section: sound\n"
         << "Priority: optional\n"
         << "Description: " << control.summary << "\n";
    std::istringstream lines(control.description);
    // A truly blank line would end the control paragraph, so an empty one is written as " .".
    for (std::string line; std::getline(lines, line);)
        text << " " << (line.empty() ? "." : line) << "\n";
    return text.str();
}

} // namespace zorvane_tool
