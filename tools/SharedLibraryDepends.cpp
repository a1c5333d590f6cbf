#include "SharedLibraryDepends.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "ProgramRun.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
std::optional<std::string> fromShlibdeps(const std::vector<fs::path>& binaries,
                                         const fs::path& workDir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(workDir / "debian", ec);
    std::ofstream(workDir / "debian" / "control")
        << "Source: zorvane-product\n\nPackage: zorvane-product\nArchitecture: any\n";
    std::vector<std::string> command{"dpkg-shlibdeps", "-O"};
    for (const auto& binary : binaries)
        command.push_back("-e" + fs::absolute(binary).string());
    const ProgramRun result = runProgram(command, workDir);
    std::istringstream lines(result.output);
    const std::string key = "shlibs:Depends=";
    for (std::string line; std::getline(lines, line);)
        if (result.status == 0 && line.rfind(key, 0) == 0)
            return line.substr(key.size());
    error = "dpkg-shlibdeps failed: " + result.errors;
    return std::nullopt;
}

// The absolute paths ldd resolves for binary ("name => /path (address)" and "/path (address)").
std::vector<std::string> linkedLibraries(const fs::path& binary)
{
    std::vector<std::string> paths;
    std::istringstream lines(runProgram({"ldd", binary.string()}).output);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t arrow = line.find("=> ");
        const size_t start = line.find('/', arrow == std::string::npos ? 0 : arrow);
        if (start == std::string::npos)
            continue;
        paths.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return paths;
}

std::optional<std::string> fromOwners(const std::vector<fs::path>& binaries, std::string& error)
{
    std::set<std::string> packages;
    for (const auto& binary : binaries)
        for (const auto& library : linkedLibraries(binary))
        {
            std::error_code ec;
            std::vector<std::string> candidates{library};
            const fs::path real = fs::canonical(library, ec);
            if (!ec && real != library)
                candidates.push_back(real.string());
            for (const auto& candidate : candidates)
            {
                const ProgramRun owner = runProgram({"dpkg", "-S", candidate});
                const size_t colon = owner.output.find(':');
                if (owner.status == 0 && colon != std::string::npos)
                {
                    packages.insert(owner.output.substr(0, colon));
                    break;
                }
            }
        }
    if (packages.empty())
    {
        error = "no package owns the libraries the module links against";
        return std::nullopt;
    }
    std::string depends;
    for (const auto& package : packages)
        depends += (depends.empty() ? "" : ", ") + package;
    return depends;
}
} // namespace

std::optional<std::string> sharedLibraryDepends(const std::vector<fs::path>& binaries,
                                                const fs::path& workDir, std::string& error)
{
    std::string shlibdepsError;
    if (auto depends = fromShlibdeps(binaries, workDir, shlibdepsError))
        return depends;
    if (auto depends = fromOwners(binaries, error))
        return depends;
    error = shlibdepsError + "; " + error;
    return std::nullopt;
}

} // namespace zorvane_tool
