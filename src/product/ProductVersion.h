#pragma once
// The product's own version, from the form's "version": hosts cache a plug-in's parameter list
// by class ID and version, so a product says when it has changed.
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane
{

inline constexpr const char* kDefaultProductVersion = "1.0.0";

// The form's "version" of the module's CSD; kDefaultProductVersion when it is absent, empty,
// not a string, or the section does not parse.
std::string getProductVersion();
// The same of an interface section's text, and of the section parsed.
std::string getProductVersion(const std::string& sectionText);
std::string versionInSection(const nlohmann::json& section);

} // namespace zorvane
