#pragma once
// A text value of a product's form widget, read as the plug-in reads its CSD.
#include <optional>
#include <string>

namespace zorvane_tool
{

// The form's key of the CSD at csd when it is a non-empty string; nothing otherwise (also when
// the interface section does not parse). Throws std::runtime_error when there is no CSD there.
std::optional<std::string> formText(const std::string& csd, const std::string& key);

} // namespace zorvane_tool
