// The framework configuration record, derived from the CSD before any instance exists.
#include "ProcessorIdentity.h"

#include "IPlugVST3.h"
#include "ProductCategory.h"
#include "Zorvane.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/FileTextCache.h"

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
    config.mfrName = zorvane::getProductVendor(section);
    config.vendorVersion = 0x00010000;
    config.uniqueID = static_cast<int>(identity.uid[3]);
    config.mfrID = 0x41636D65;
    config.latency = 0;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesMPE = false;
    config.plugDoesChunks = true;
    {
        int inputs = 2;
        int outputs = 2;
        iplug::ParseChannelIOStr(config.channelIOStr, inputs, outputs);
        const std::string csdText =
            zorvane::detail::readFileTextCached(zorvane::File::getCsdFileAndPath()).value_or("");
        config.plugType = zorvane::getProductCategory(section, csdText, inputs).instrument
                              ? iplug::kInstrument
                              : iplug::kEffect;
    }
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
