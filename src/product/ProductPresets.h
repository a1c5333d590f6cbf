#pragma once
// A product's presets: the files of its "presets" folder, one a preset, named after the file.
// Each is a JSON object of values by channel name, as a host saves them: a number (or a list
// item's text) for a host parameter, a text for a string channel. A text that starts with
// "./" names a path inside the product's folder, wherever the product is installed.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

inline constexpr const char* kPresetFolder = "presets";
inline constexpr const char* kPresetExtension = ".json";
// Beyond this many files the rest of the folder is left out: a host lists every preset.
inline constexpr size_t kMaxPresets = 1000;

struct PresetFile
{
    std::string name;              // the file name without ".json"
    std::filesystem::path file;    // where it was read from
    nlohmann::ordered_json values; // channel: number or text, in the file's order
};

// The presets below productFolder, sorted by name; a file that cannot be read or is no JSON
// object of numbers and texts is left out with a line in problems naming it.
std::vector<PresetFile> readPresets(const std::filesystem::path& productFolder,
                                    std::vector<std::string>& problems);

// The preset file's text: the values one to a line, in the order given.
std::string presetText(const nlohmann::ordered_json& values);

// A preset's text as a string channel takes it: "./x" becomes productFolder/x.
std::string presetPath(const std::string& text, const std::filesystem::path& productFolder);
// The reverse, for a preset written from an instance: a path inside productFolder becomes
// "./x"; any other text is kept.
std::string portablePresetPath(const std::string& text, const std::filesystem::path& productFolder);

// The file name of a preset called name; empty for a name that cannot be one: empty, over 100
// bytes, starting with a dot or a blank, ending with a blank, or holding a slash, a backslash
// or a control character.
std::string presetFileName(const std::string& name);

} // namespace zorvane
