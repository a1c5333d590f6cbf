// The framework configuration record, derived from the CSD before any instance exists.
#include "ProcessorIdentity.h"

#include "IPlugVST3.h"
#include "ParsedProduct.h"
#include "ProductCategory.h"
#include "Zorvane.h"
#include "ZorvaneUtils.h"

// Gets its parse from the path of the module's own CSD and hands it on; a caller that already
// holds a parse uses the overload below.
iplug::Config makeProcessorConfig()
{
    return makeProcessorConfig(*zorvane::parseProduct(zorvane::File::getCsdFileAndPath()));
}

iplug::Config makeProcessorConfig(const zorvane::ParsedProduct& parsed)
{
    // Identity, vendor, category and channel layouts read the section's forms alone.
    const auto& section = parsed.sectionForms;
    // A section of nullopt still gives a full identity: the name comes from the CSD's stem and the
    // ID falls back to the default.
    const ProcessorIdentity identity = getProcessorUID(section);
    iplug::Config config;
    config.nParams = parsed.parameterCount;
    config.nPresets = 0;
    config.channelIOStr = zorvane::Engine::getIOChannalConfig("", section);
    config.pluginName = identity.name;
    config.productName = identity.name;
    config.mfrName = zorvane::getProductVendor(section);
    config.vendorVersion = 0x00010000;
    // The last class ID word holds the packed plug-in ID, the one word that differs between
    // products. Products whose IDs share their first four characters, such as "Abc12" and "Abc1x",
    // therefore get the same number here.
    config.uniqueID = static_cast<int>(identity.uid[3]);
    config.mfrID = 0x41636D65;
    config.latency = 0;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesMPE = false;
    config.plugDoesChunks = true;
    {
        // Has to come after channelIOStr is set: the input count is read from it, and without a
        // "category" in the form a product that reads MIDI is an instrument only at 0 inputs.
        int inputs = 2;
        int outputs = 2;
        iplug::ParseChannelIOStr(config.channelIOStr, inputs, outputs);
        config.plugType =
            zorvane::getProductCategory(section, parsed.source.csdText, inputs).instrument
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
