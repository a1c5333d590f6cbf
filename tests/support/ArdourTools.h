#pragma once
// Running Ardour's tools from tests: finding them, running a command with our HOME, and the
// "RESULT name value" lines that test scripts print.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zorvane_test
{

// A tool in Ardour's library folder (/usr/lib/ardourN/name).
std::optional<std::filesystem::path> findArdourTool(const std::string& name);
// Ardour's headless Lua session tool, the wrapper script that sets up its environment.
std::optional<std::filesystem::path> findArdourLua();

// The text as one shell word.
std::string quoted(const std::string& text);

struct CommandResult
{
    int status = -1;
    std::string output; // standard output and standard error
};

CommandResult runCommand(const std::string& command);

// The environment of a host process: our HOME and Ardour's libraries.
std::string hostEnvironment(const std::filesystem::path& home, const std::filesystem::path& tool);

// Runs a Lua session script with Ardour's Lua tool, HOME at home and the plug-in scan
// preloaded (see tests/vst3_fixture/ArdourPluginScan.cpp); stops it after timeoutSeconds.
CommandResult runArdourLua(const std::filesystem::path& lua, const std::filesystem::path& home,
                           const std::string& pluginScan, const std::filesystem::path& script,
                           int timeoutSeconds);

// The values of the "RESULT name value" lines of output, by name.
std::map<std::string, std::string> scriptResults(const std::string& output);

} // namespace zorvane_test
