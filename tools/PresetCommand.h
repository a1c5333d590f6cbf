#pragma once
// `zorvane preset save DIR NAME`: writes DIR/presets/NAME.json, the preset of the values the
// product takes with the given settings (every host parameter, and the string channels set),
// as a host would save them from an instance; or of the values a running preview of the
// product holds, which the settings then change.
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane_tool
{

struct PresetOptions
{
    std::string productDir;
    std::string name;
    // CHANNEL=VALUE as render --set takes them; a string channel takes VALUE as its text.
    std::vector<std::pair<std::string, std::string>> settings;
    bool force = false; // replace a preset of the same name
    // The address (or port) of a running `zorvane preview` of the product, whose values the
    // preset starts from; empty: the defaults.
    std::string preview;
};

int savePreset(const PresetOptions& options, std::ostream& out, std::ostream& errors);

// The values the widget update messages of a script the plug-in sent its page carry, into
// values by channel (a later message's over an earlier one's): a whole widget's "value", or
// the number a value message sets. Other scripts add nothing.
void readWidgetUpdate(const std::string& script, std::map<std::string, nlohmann::json>& values);

} // namespace zorvane_tool
