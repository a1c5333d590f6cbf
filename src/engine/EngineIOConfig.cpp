// The channel I/O string: the orchestra's counts when the form's configuration fits them.
#include "Zorvane.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

std::string Engine::getIOChannalConfig(const std::string& path)
{
    return getIOChannalConfig(path, File::parseZorvaneSection(path));
}

std::string Engine::getIOChannalConfig(const std::string& path,
                                       const std::optional<nlohmann::json>& section)
{
    const std::string config = Utils::channelConfigOfSection(section);
    const int outputs = File::getNumberOfOutputChannels(path);
    int inputs = File::getNumberOfInputChannels(path);
    if (inputs == -1)
        inputs = outputs;
    if (!Utils::validateChannelConfig(config, inputs, outputs))
        return "2-2";
    // A form that names its layouts gets the widest of them, which fits the orchestra: "0-2"
    // is an instrument with no audio input.
    const bool named = section && Utils::findPropertyInForm<std::string>(*section, "channelConfig");
    if (const auto widest = named ? Utils::widestChannelConfig(config) : std::nullopt)
        return std::to_string(widest->first) + "-" + std::to_string(widest->second);
    return std::to_string(inputs) + "-" + std::to_string(outputs);
}

} // namespace zorvane
