// The framework configuration record, derived from the CSD before any instance exists.
#include "ProcessorIdentity.h"

#include "Zorvane.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

iplug::Config makeProcessorConfig()
{
    return makeProcessorConfig(
        zorvane::Parser::parseCsdForWidgets(zorvane::File::getCsdFileAndPath()));
}

iplug::Config makeProcessorConfig(const std::vector<nlohmann::json>& widgets)
{
    // Parsed once for the identity and the channel configuration.
    const auto section = zorvane::File::parseZorvaneSection("");
    const ProcessorIdentity identity = getProcessorUID(section);
    iplug::Config config;
    config.nParams = zorvane::Engine::countParameters(widgets);
    config.nPresets = 0;
    config.channelIOStr = zorvane::Engine::getIOChannalConfig("", section);
    config.pluginName = identity.name;
    config.productName = identity.name;
    config.mfrName = "ZorvaneAudio";
    config.vendorVersion = 0x00010000;
    config.uniqueID = static_cast<int>(identity.uid[3]);
    config.mfrID = 0x41636D65;
    config.latency = 0;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesMPE = false;
    config.plugDoesChunks = true;
    config.plugType = iplug::kEffect;
    config.plugHasUI = true;
    config.plugWidth = 600;
    config.plugHeight = 600;
    config.plugMinWidth = 200;
    config.plugMaxWidth = 1800;
    config.plugMinHeight = 200;
    config.plugMaxHeight = 1800;
    config.plugHostResize = false;
    config.bundleID = "com.ZorvaneAudio." + identity.name;
    config.appGroupID = "group.com.ZorvaneAudio." + identity.name;
    return config;
}
