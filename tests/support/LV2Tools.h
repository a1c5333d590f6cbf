#pragma once
// Debian's LV2 tools, for tests of the Turtle the module writes: lv2_validate checks it against
// the installed LV2 vocabulary, lv2info reads it as lilv (and so most LV2 hosts) does.
#include <filesystem>
#include <optional>
#include <string>

#include "ProgramRun.h"

namespace zorvane_test
{

// Why lv2_validate cannot run here (it calls sord_validate, of another package); nothing when
// it can.
std::optional<std::string> lv2ValidateMissing();
// lv2_validate over every .ttl file of a bundle folder.
zorvane_tool::ProgramRun validateBundle(const std::filesystem::path& bundle);
// Whether lv2info is there.
bool haveLv2Info();
// lv2info about uri, with LV2_PATH holding lv2Path and the system's LV2 folder.
zorvane_tool::ProgramRun lv2Info(const std::filesystem::path& lv2Path, const std::string& uri);

} // namespace zorvane_test
