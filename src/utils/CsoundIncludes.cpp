#include "CsoundIncludes.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "WholeFile.h"

namespace zorvane
{

namespace
{

namespace fs = std::filesystem;

// Nested includes past these are Csound's to refuse; the walk stays short whatever the files.
constexpr int kMaxIncludeDepth = 16;
constexpr size_t kMaxIncludedFiles = 256;

// The name of an #include line ("#include "x"", any delimiter as Csound allows), if it is one.
std::optional<std::string> includedName(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    const std::string directive = "#include";
    if (at == std::string::npos || line.compare(at, directive.size(), directive) != 0)
        return std::nullopt;
    at += directive.size();
    if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '"')
        return std::nullopt; // #includestr and other words
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos)
        return std::nullopt;
    const char delimiter = line[at];
    const size_t end = line.find(delimiter, at + 1);
    if (end == std::string::npos || end == at + 1)
        return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

// Why the existing file at path cannot be included, or empty when it can (or does not exist).
std::string unreadable(const fs::path& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return "a directory";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (static_cast<unsigned long long>(info.st_size) > detail::kMaxProductFileSize)
        return "larger than " + std::to_string(detail::kMaxProductFileSize) + " bytes";
    return {};
}

struct Walk
{
    fs::path csdFolder;
    std::set<fs::path> seen;

    std::optional<IncludeFault> visit(const fs::path& file, const std::string& text, int depth)
    {
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);)
        {
            ++number;
            const auto name = includedName(line);
            if (!name)
                continue;
            // Csound looks beside the including file, then beside the CSD.
            std::vector<fs::path> candidates{fs::path(*name)};
            if (candidates[0].is_relative())
                candidates = {file.parent_path() / *name, csdFolder / *name};
            for (const auto& candidate : candidates)
            {
                if (auto why = unreadable(candidate); !why.empty())
                    return IncludeFault{file.string(), number, *name, why};
                if (depth >= kMaxIncludeDepth || seen.size() >= kMaxIncludedFiles ||
                    !seen.insert(candidate.lexically_normal()).second)
                    continue;
                if (const auto nested = detail::readWholeFile(candidate.string()))
                    if (auto fault = visit(candidate, *nested, depth + 1))
                        return fault;
            }
        }
        return std::nullopt;
    }
};

} // namespace

std::string IncludeFault::describe() const
{
    return "#include \"" + name + "\" at " + file + ":" + std::to_string(line) + " names " + why;
}

std::optional<IncludeFault> findUnreadableInclude(const std::string& csdPath,
                                                  const std::string& csdText)
{
    // The interface section's #include line names the widget list, which Csound never opens;
    // its lines are kept as empty ones so the numbers stay right, and a large section costs
    // little to walk.
    std::string text;
    const size_t open = csdText.find("<Zorvane>");
    if (open == std::string::npos)
        text = csdText;
    else
    {
        const size_t close = std::min(csdText.find("</Zorvane>", open), csdText.size());
        const auto lineEnds =
            std::count(csdText.begin() + static_cast<std::ptrdiff_t>(open),
                       csdText.begin() + static_cast<std::ptrdiff_t>(close), '\n');
        text.reserve(csdText.size() - (close - open) + static_cast<size_t>(lineEnds));
        text.append(csdText, 0, open);
        text.append(static_cast<size_t>(lineEnds), '\n');
        text.append(csdText, close);
    }
    Walk walk{fs::path(csdPath).parent_path(), {}};
    return walk.visit(fs::path(csdPath), text, 0);
}

} // namespace zorvane
