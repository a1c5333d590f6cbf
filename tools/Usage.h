#pragma once
// The help texts of the command and its subcommands.
#include <string>

namespace zorvane_tool
{

// The text for "zorvane --help" (command empty) or "zorvane COMMAND --help"; empty for an
// unknown command.
std::string usage(const std::string& command);

} // namespace zorvane_tool
