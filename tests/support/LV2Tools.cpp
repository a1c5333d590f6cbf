/*
 * Runs the LV2 command-line tools over a bundle or an installed plug-in and hands back each run's
 * result. Call lv2ValidateMissing before validateBundle and haveLv2Info before lv2Info; both look
 * through PATH with onPath.
 */
#include "LV2Tools.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace zorvane_test
{

namespace fs = std::filesystem;

namespace
{
// An unset PATH counts as empty, and empty entries are skipped. The error code keeps an unreadable
// folder from throwing.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    std::error_code error;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, error))
            return true;
    return false;
}
} // namespace

std::optional<std::string> lv2ValidateMissing()
{
    for (const char* program : {"lv2_validate", "sord_validate"})
        if (!onPath(program))
            return std::string(program) + " is not installed (Debian's lv2-dev and sordi)";
    return std::nullopt;
}

zorvane_tool::ProgramRun validateBundle(const fs::path& bundle)
{
    std::vector<std::string> arguments{"lv2_validate"};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(bundle, error))
        if (entry.path().extension() == ".ttl")
            arguments.push_back(entry.path().string());
    // Directory order is unspecified, so sorting makes runs repeatable; it starts after the
    // program's name, which must stay first.
    std::sort(arguments.begin() + 1, arguments.end());
    return zorvane_tool::runProgram(arguments);
}

bool haveLv2Info()
{
    return onPath("lv2info");
}

zorvane_tool::ProgramRun lv2Info(const fs::path& lv2Path, const std::string& uri)
{
    // The system folder holds LV2's own vocabulary, without which lilv knows no plug-in class
    // but lv2:Plugin.
    return zorvane_tool::runProgram(
        {"env", "LV2_PATH=" + lv2Path.string() + ":/usr/lib/lv2", "lv2info", uri});
}

} // namespace zorvane_test
