#pragma once
// Where the built plug-in module (Zorvane.so) is: every product's bundle holds a copy of it.
#include <optional>
#include <string>

namespace zorvane_tool
{

// The first that exists of: the given path (--module; when given, only it), $ZORVANE_MODULE,
// the module this tool was built with, and Zorvane.so beside the tool or in ../lib/zorvane/
// (an installed tool). Nothing when none does; searched then lists the places looked at.
std::optional<std::string> findModule(const std::string& given, std::string& searched);

} // namespace zorvane_tool
