/*
 * Locates Ardour's installed programs, runs them through the shell and reads back what they print.
 * Paths and names put into a command line go through one quoting helper, and both the Lua run and
 * any other command end in one function that returns merged output with a status. Result lines are
 * then picked out of that text.
 */
#include "ArdourTools.h"

#include <cstdio>
#include <sstream>

namespace zorvane_test
{

namespace fs = std::filesystem;

std::optional<fs::path> findArdourTool(const std::string& name)
{
    for (const fs::path& lib : {fs::path("/usr/lib"), fs::path("/usr/local/lib")})
    {
        // With the error code, a missing directory gives an empty loop instead of an exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(lib, ec))
            if (entry.path().filename().string().starts_with("ardour") &&
                fs::exists(entry.path() / name))
                return entry.path() / name;
    }
    return std::nullopt;
}

std::optional<fs::path> findArdourLua()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/bin", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ardour") && name.ends_with("-lua"))
            return entry.path();
    }
    return std::nullopt;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    // A single quote can't be escaped inside single quotes, so it closes, escapes and reopens
    // them: it's becomes 'it'\''s'.
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n = 0;
    // Reads to end of file before pclose, so a long output can't block the command on a full pipe.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    // This is the raw wait status: exit code 1 arrives as 256 on Linux.
    result.status = pclose(pipe);
    return result;
}

std::string hostEnvironment(const fs::path& home, const fs::path& tool)
{
    return "env HOME=" + quoted(home.string()) +
           " LD_LIBRARY_PATH=" + quoted(tool.parent_path().string());
}

CommandResult runArdourLua(const fs::path& lua, const fs::path& home, const std::string& pluginScan,
                           const fs::path& script, int timeoutSeconds)
{
    // Empty standard input stops a read from waiting for a terminal.
    return runCommand("env HOME=" + quoted(home.string()) + " LD_PRELOAD=" + quoted(pluginScan) +
                      " timeout " + std::to_string(timeoutSeconds) + " " + quoted(lua.string()) +
                      " " + quoted(script.string()) + " </dev/null");
}

std::map<std::string, std::string> scriptResults(const std::string& output)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        // Ardour's coloured messages may leave a colour reset at the start of the line.
        const size_t at = line.find("RESULT ");
        if (at == std::string::npos || line.find_first_not_of("\x1b[0123456789;m") < at)
            continue;
        line.erase(0, at);
        // The name starts at 7, after "RESULT ". For "RESULT gain 0.5" the space is at 11, giving
        // "gain" and "0.5"; a repeated name keeps its last value.
        const size_t space = line.find(' ', 7);
        values[line.substr(7, space - 7)] =
            space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

} // namespace zorvane_test
