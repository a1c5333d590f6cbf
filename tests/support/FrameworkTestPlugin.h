#pragma once
// A small plug-in on the framework for framework tests: three parameters (a pow-curve gain, a
// stepped mode, a frequency), audio copied through, and every framework callback recorded in
// the order it arrived.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "IPlugVST3.h"

namespace frameworktest
{

struct Event
{
    std::string
        what;       // "change", "ui", "delegate", "midi", "block", "delegateMidi", "idle", "reset"
    int index = -1; // parameter index, frame count, or -1
    double value = 0; // normalised value, parameter source, or MIDI status byte
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << e.what << " " << e.index << " " << e.value << "}";
}

enum Param
{
    kGain,
    kMode,
    kFreq,
    kNumParams
};

inline iplug::Config testConfig(const std::string& channelIO = "2-2")
{
    iplug::Config config;
    config.nParams = kNumParams;
    config.channelIOStr = channelIO;
    config.pluginName = "FrameworkTest";
    config.plugWidth = 600;
    config.plugHeight = 600;
    return config;
}

class TestPlugin : public iplug::IPlugVST3
{
public:
    explicit TestPlugin(const iplug::Config& config = testConfig())
        : iplug::IPlugVST3(iplug::InstanceInfo{}, config)
    {
        if (NParams() == kNumParams)
        {
            GetParam(kGain)->InitDouble("gain", 0.5, 0.0, 1.0, 0.01, "", 0, "",
                                        iplug::IParam::ShapePowCurve(2.0));
            GetParam(kMode)->InitInt("mode", 1, 0, 4);
            GetParam(kFreq)->InitDouble("freq", 1000.0, 20.0, 20000.0, 1.0);
        }
    }

    // Pass-through, as the product does: every incoming message goes to the MIDI output.
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override
    {
        events.push_back({"midi", msg.mData1, static_cast<double>(msg.mStatus)});
        SendMidiMsg(msg);
    }

    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
    {
        events.push_back({"block", nFrames, 0});
        const int channels = NChannelsConnected(iplug::kOutput);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < nFrames; ++i)
                outputs[c][i] = (inputs && inputs[c]) ? inputs[c][i] * outputGain : 0.0;
    }

    void OnReset() override { events.push_back({"reset", GetBlockSize(), GetSampleRate()}); }

    void OnParamChange(int paramIdx) override
    {
        if (onParamChangeHook)
            onParamChangeHook(paramIdx);
        events.push_back({"change", paramIdx, GetParam(paramIdx)->GetNormalized()});
    }

    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override
    {
        events.push_back({"ui", paramIdx, static_cast<double>(source)});
    }

    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override
    {
        events.push_back({"delegate", paramIdx, normalized ? value : -1.0});
    }

    void SendMidiMsgFromDelegate(const iplug::IMidiMsg& msg) override
    {
        events.push_back({"delegateMidi", msg.mData1, static_cast<double>(msg.mStatus)});
    }

    void OnIdle() override { events.push_back({"idle", -1, 0}); }

    // Events of one kind, in order.
    std::vector<Event> eventsOf(const std::string& what) const
    {
        std::vector<Event> result;
        for (const auto& e : events)
            if (e.what == what)
                result.push_back(e);
        return result;
    }

    using ZorvaneEditorDelegate::maxScriptLength;
    using ZorvaneEditorDelegate::onContentLoaded;
    using ZorvaneEditorDelegate::onEditorClose;
    using ZorvaneEditorDelegate::onEditorOpen;
    using ZorvaneEditorDelegate::onStringChannelData;

    std::vector<Event> events;
    std::function<void(int)> onParamChangeHook;
    double outputGain = 1.0;
};

} // namespace frameworktest
