#pragma once
// The configuration record a plug-in hands to the framework's constructor.
#include <string>

namespace iplug
{

enum EIPlugPluginType
{
    kEffect = 0,
    kInstrument = 1,
    kMIDIEffect = 2
};

struct Config
{
    int nParams = 0;
    int nPresets = 0;
    std::string channelIOStr;
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    int vendorVersion = 0;
    int uniqueID = 0;
    int mfrID = 0;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    std::string bundleID;
    std::string appGroupID;
};

// What the host tells the framework when it creates an instance.
struct InstanceInfo
{
    // The rate the host will process at, when it says so as it creates the instance (LV2 does;
    // VST 3 says it later): the plug-in starts at it, rather than at the default, so that it
    // need not start again once processing is set up. 0 when not known.
    double sampleRate = 0.0;
    // The host says its rate once it sets up processing, before it processes (VST 3): what
    // must run at that rate can wait for it instead of starting at a guess.
    bool rateFollows = false;
};

} // namespace iplug
