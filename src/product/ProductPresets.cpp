/*
 * Reads a product's preset files into memory and provides the conversions for writing them back.
 * Reading lists the folder, sorts and caps the list, then parses and checks each file; a file that
 * fails adds a line to the caller's problems and the rest go on. The helpers turn values into file
 * text, switch paths between the portable "./" form and the full one, and vet a preset's name.
 * Nothing here writes to disk or keeps state between calls.
 */
#include "ProductPresets.h"

#include <algorithm>
#include <system_error>

#include "utils/WholeFile.h"

namespace zorvane
{

namespace fs = std::filesystem;

namespace
{
// Presets are small: a value per channel.
constexpr size_t kMaxPresetFileSize = size_t{1} << 20;
// Counted in bytes and without the extension, which presetFileName adds afterwards.
constexpr size_t kMaxPresetNameLength = 100;

// Stops at the first fault and words it to follow the file's path and a colon. Booleans, nulls,
// arrays and nested objects are refused; an empty object passes as a preset without values.
bool holdsOnlyValues(const nlohmann::ordered_json& values, std::string& problem)
{
    if (!values.is_object())
    {
        problem = "is not a JSON object of values by channel name";
        return false;
    }
    for (const auto& [channel, value] : values.items())
    {
        if (channel.empty())
        {
            problem = "names an empty channel";
            return false;
        }
        if (!(value.is_number() || value.is_string()))
        {
            problem =
                "gives channel \"" + channel + "\" a value that is neither a number nor a text";
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<PresetFile> readPresets(const fs::path& productFolder,
                                    std::vector<std::string>& problems)
{
    std::vector<PresetFile> presets;
    const fs::path folder = productFolder / kPresetFolder;
    std::error_code error;
    // Having no preset folder is normal for a product, so nothing is added to problems.
    if (!fs::is_directory(folder, error))
        return presets;
    std::vector<fs::path> files;
    // The error_code forms keep a failing directory read from throwing: the loop ends and the
    // files found so far are still used.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Hidden files and editors' backups are no presets.
        if (path.extension() != kPresetExtension || name.starts_with("."))
            continue;
        files.push_back(path);
    }
    // Directory order is unspecified, so the sort has to come before the cut below: of 1200 files
    // the same first 1000 are then kept on each run.
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxPresets)
    {
        problems.push_back("presets: only the first " + std::to_string(kMaxPresets) + " of " +
                           std::to_string(files.size()) + " files are read");
        files.resize(kMaxPresets);
    }
    for (const auto& path : files)
    {
        std::string whyNot;
        const auto text = detail::readWholeFile(path.string(), &whyNot, kMaxPresetFileSize);
        if (!text)
        {
            problems.push_back(path.string() + ": " + whyNot);
            continue;
        }
        PresetFile preset;
        preset.name = path.stem().string();
        preset.file = path;
        // Text that is no JSON gives a discarded value instead of an exception, so one broken file
        // does not end the loop.
        preset.values = nlohmann::ordered_json::parse(*text, nullptr, false);
        if (preset.values.is_discarded())
        {
            problems.push_back(path.string() + ": not valid JSON");
            continue;
        }
        std::string problem;
        if (!holdsOnlyValues(preset.values, problem))
        {
            problems.push_back(path.string() + ": " + problem);
            continue;
        }
        presets.push_back(std::move(preset));
    }
    return presets;
}

// Laid out by hand because dump with an indent would also be free to break up values. An empty
// object gives "{}" and a line break; otherwise each entry is indented by four spaces.
std::string presetText(const nlohmann::ordered_json& values)
{
    std::string text = "{";
    bool first = true;
    for (const auto& [channel, value] : values.items())
    {
        text += first ? "\n    " : ",\n    ";
        // The channel name goes through a JSON value so that quotes and backslashes in it are
        // escaped.
        text += nlohmann::ordered_json(channel).dump() + ": " + value.dump();
        first = false;
    }
    return text + (first ? "}\n" : "\n}\n");
}

// With the folder /p/Echo, "./a.wav" becomes /p/Echo/a.wav; text without the leading "./" comes
// back as it is.
std::string presetPath(const std::string& text, const fs::path& productFolder)
{
    if (!text.starts_with("./"))
        return text;
    return (productFolder / text.substr(2)).string();
}

std::string portablePresetPath(const std::string& text, const fs::path& productFolder)
{
    // Only the folder is normalised. The text is compared as written, so a path that reaches the
    // folder through ".." is not recognised and stays as it is.
    const std::string folder = productFolder.lexically_normal().string();
    // The closing slash keeps a neighbour out: /p/Echo2/a.wav does not start with /p/Echo/.
    const std::string prefix = folder.ends_with("/") ? folder : folder + "/";
    // An empty folder would make the prefix "/" and match any absolute path. The folder's own path
    // is kept too, as nothing would follow the "./".
    if (folder.empty() || !text.starts_with(prefix) || text.size() == prefix.size())
        return text;
    return "./" + text.substr(prefix.size());
}

std::string presetFileName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxPresetNameLength || name.starts_with(".") ||
        name.starts_with(" ") || name.ends_with(" "))
        return {};
    // Read as unsigned char so that UTF-8 bytes above 0x7F do not turn negative and count as
    // control characters.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return {};
    return name + kPresetExtension;
}

} // namespace zorvane
