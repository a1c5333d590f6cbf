#pragma once
// Runs the built zorvane command, as a user would, and collects what it printed.
#include <filesystem>
#include <map>
#include <string>

namespace zorvane_test
{

struct ToolRun
{
    int status = -1; // the exit status; -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Quotes text for the shell.
std::string shellQuoted(const std::string& text);

// Runs "zorvane <arguments>" (arguments already quoted for the shell) with the given
// environment overrides; scratch is a folder for the captured standard error.
ToolRun runTool(const std::string& arguments, const std::filesystem::path& scratch,
                const std::map<std::string, std::string>& environment = {});

// A fresh temporary folder, removed with the object.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

} // namespace zorvane_test
