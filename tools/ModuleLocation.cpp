/*
 * Builds an ordered list of candidate paths and returns the first that is a regular file, or the
 * list of failures for the caller's message.
 */
#include "ModuleLocation.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
constexpr const char* kModuleFile = "Zorvane.so";

fs::path toolDirectory()
{
    std::error_code error;
    // This link names the running binary, so the result does not depend on the working directory.
    // If it cannot be read, the empty path drops both candidates near the tool.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}
} // namespace

std::optional<std::string> findModule(const std::string& given, std::string& searched)
{
    std::vector<fs::path> candidates;
    if (!given.empty())
        candidates.push_back(given);
    else
    {
        // A variable that is set but empty counts as unset.
        if (const char* fromEnvironment = std::getenv("ZORVANE_MODULE");
            fromEnvironment && *fromEnvironment)
            candidates.push_back(fromEnvironment);
#ifdef ZORVANE_MODULE_PATH
        candidates.push_back(ZORVANE_MODULE_PATH);
#endif
        const fs::path here = toolDirectory();
        if (!here.empty())
        {
            candidates.push_back(here / kModuleFile);
            candidates.push_back(here / ".." / "lib" / "zorvane" / kModuleFile);
        }
    }
    searched.clear();
    std::error_code error;
    for (const auto& candidate : candidates)
    {
        // Normalising folds ".." in the text: /opt/bin/../lib/zorvane/Zorvane.so becomes
        // /opt/lib/zorvane/Zorvane.so.
        if (fs::is_regular_file(candidate, error))
            return fs::absolute(candidate, error).lexically_normal().string();
        searched += (searched.empty() ? "" : ", ") + candidate.lexically_normal().string();
    }
    return std::nullopt;
}

} // namespace zorvane_tool
