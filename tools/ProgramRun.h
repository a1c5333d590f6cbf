#pragma once
// Runs a system program with an argument vector (never through a shell, so no name or path
// is ever read as shell syntax) and collects what it printed: the packaging steps are
// Debian's own tools.
#include <filesystem>
#include <string>
#include <vector>

namespace zorvane_tool
{

struct ProgramRun
{
    int status = -1;    // the exit status; -1 when it could not start or did not exit normally
    std::string output; // standard output
    std::string errors; // standard error, or why the program could not be started
};

// Runs arguments[0], looked up in PATH, with the other arguments; in workingDir when given.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDir = {});

} // namespace zorvane_tool
