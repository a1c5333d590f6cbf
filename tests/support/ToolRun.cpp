/*
 * Builds one shell command line for the zorvane binary, runs it through popen and gathers its exit
 * status, output and error text in a ToolRun. Standard output comes through the pipe, while
 * standard error goes to a file in the scratch folder that is read back once the process has
 * ended.
 */
#include "ToolRun.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorvane_test
{

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: a'b becomes 'a'\''b'.
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

ToolRun runTool(const std::string& arguments, const fs::path& scratch,
                const std::map<std::string, std::string>& environment)
{
    const fs::path errFile = scratch / "zorvane-stderr.txt";
    std::string command;
    // The names go in bare, since the shell takes a word as an assignment only when its name is
    // unquoted.
    for (const auto& [name, value] : environment)
        command += name + "=" + shellQuoted(value) + " ";
    command += shellQuoted(ZORVANE_BINARY_DIR "/tools/zorvane") + " " + arguments + " 2>" +
               shellQuoted(errFile.string()) + " </dev/null";
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        result.out.append(buffer.data(), n);
    // pclose waits for the command to end, so the error file is complete before it is read.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readText(errFile);
    return result;
}

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the X's in place, so it needs a writable string, and the folder's name is
    // known only afterwards.
    std::string pattern = (fs::temp_directory_path() / "zorvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace zorvane_test
