#pragma once
// `zorvane preset save DIR NAME`: writes DIR/presets/NAME.json, the preset of the values the
// product takes with the given settings (every host parameter, and the string channels set),
// as a host would save them from an instance.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zorvane_tool
{

struct PresetOptions
{
    std::string productDir;
    std::string name;
    // CHANNEL=VALUE as render --set takes them; a string channel takes VALUE as its text.
    std::vector<std::pair<std::string, std::string>> settings;
    bool force = false; // replace a preset of the same name
};

int savePreset(const PresetOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
