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
    // A form whose layouts all take no input is an instrument's ("0-2"): it gets no audio input
    // bus even though Csound gives the orchestra input channels of its own.
    const bool named = section && Utils::findPropertyInForm<std::string>(*section, "channelConfig");
    if (const auto widest = named ? Utils::widestChannelConfig(config) : std::nullopt;
        widest && widest->first == 0)
        inputs = 0;
    return std::to_string(inputs) + "-" + std::to_string(outputs);
}

} // namespace zorvane
