/*
 * Works out package dependencies by running command-line tools and parsing what they print.
 * sharedLibraryDepends first lets dpkg-shlibdeps answer; when that gives nothing, fromOwners runs
 * ldd on the binaries and asks dpkg which package owns each library found. Either way reports
 * failure as an empty optional plus a reason, and the two reasons are joined when both fail.
 */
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
    // The temporary stream closes at the end of this statement, so the control file is flushed
    // before dpkg-shlibdeps starts.
    std::ofstream(workDir / "debian" / "control")
        << "Source: zorvane-product\n\nPackage: zorvane-product\nArchitecture: any\n";
    std::vector<std::string> command{"dpkg-shlibdeps", "-O"};
    // The tool runs in workDir, where a relative path from the caller would point elsewhere.
    for (const auto& binary : binaries)
        command.push_back("-e" + fs::absolute(binary).string());
    const ProgramRun result = runProgram(command, workDir);
    std::istringstream lines(result.output);
    const std::string key = "shlibs:Depends=";
    // rfind(key, 0) == 0 is a prefix test: "shlibs:Depends=libc6 (>= 2.34)" returns "libc6 (>=
    // 2.34)". A successful run that prints no such line still ends as a failure.
    for (std::string line; std::getline(lines, line);)
        if (result.status == 0 && line.rfind(key, 0) == 0)
            return line.substr(key.size());
    error = "dpkg-shlibdeps failed: " + result.errors;
    return std::nullopt;
}

// The absolute paths ldd resolves for binary ("name => /path (address)" and "/path (address)");
// a library ldd cannot find is named as "name => not found" (the kernel's vDSO has no path).
std::vector<std::string> linkedLibraries(const fs::path& binary)
{
    std::vector<std::string> paths;
    std::istringstream lines(runProgram({"ldd", binary.string()}).output);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t arrow = line.find("=> ");
        if (arrow != std::string::npos && line.compare(arrow + 3, 9, "not found") == 0)
        {
            const size_t name = line.find_first_not_of(" \t");
            // "libfoo.so => not found" becomes "libfoo.so (not found)", a text that fromOwners can
            // put in its error as it stands.
            paths.push_back(line.substr(name, line.find(' ', name) - name) + " (not found)");
            continue;
        }
        const size_t start = line.find('/', arrow == std::string::npos ? 0 : arrow);
        if (start == std::string::npos)
            continue;
        paths.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return paths;
}

// The package that ships library (under its own path or the one its links lead to).
std::optional<std::string> owner(const std::string& library)
{
    // dpkg knows a file by the path its package installed it under, which may differ from the path
    // ldd prints when a directory or the library itself is a symbolic link.
    std::vector<std::string> candidates{library};
    std::error_code ec;
    const fs::path real = fs::canonical(library, ec);
    if (!ec && real != library)
        candidates.push_back(real.string());
    for (const auto& candidate : candidates)
    {
        const ProgramRun found = runProgram({"dpkg", "-S", candidate});
        const size_t colon = found.output.find(':');
        // Cutting at the first colon also drops an architecture: "libc6:amd64: /lib/..." gives
        // "libc6".
        if (found.status == 0 && colon != std::string::npos)
            return found.output.substr(0, colon);
    }
    return std::nullopt;
}

std::optional<std::string> fromOwners(const std::vector<fs::path>& binaries, std::string& error)
{
    // Sets name each package once however many binaries share it, and keep the result in the same
    // sorted order on every run.
    std::set<std::string> packages;
    std::set<std::string> unowned;
    for (const auto& binary : binaries)
    {
        const auto libraries = linkedLibraries(binary);
        // An empty list also results when ldd itself fails, so it counts as an error and not as
        // "no dependencies".
        if (libraries.empty())
        {
            error = "ldd names no library of " + binary.string();
            return std::nullopt;
        }
        for (const auto& library : libraries)
            if (auto package = owner(library))
                packages.insert(*package);
            else
                unowned.insert(library);
    }
    // A library no package ships would be missing on the users' machines.
    if (!unowned.empty())
    {
        error = "no package ships " + *unowned.begin();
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
    // error holds fromOwners's reason at this point, hence the separate string for the first
    // attempt.
    error = shlibdepsError + "; " + error;
    return std::nullopt;
}

} // namespace zorvane_tool
