// A VST 3 test module on our framework and binding: a gain plug-in that passes its MIDI
// through, and a class whose construction throws. The exports mirror those of the product
// module; a few extra ones let tests observe the plug-in from outside.
#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "IPlugVST3.h"
#include "vst3/VST3Factory.h"

namespace
{

// These counters belong to the loaded module, not to one plug-in, so tests compare two readings
// instead of expecting absolute values. They are atomic because idle calls may come from another
// thread than the one reading them.
std::atomic<int> gIdleCount{0};
std::atomic<int> gResetCount{0};
// Stays -1 until a plug-in has processed its first block.
std::atomic<int> gLastBlockFrames{-1};
class GainPlugin;
// Points to the plug-in constructed last, without owning it; null when that one is gone.
GainPlugin* gLastPlugin = nullptr;

iplug::Config gainConfig()
{
    iplug::Config config;
    config.nParams = 2;
    config.channelIOStr = "2-2";
    config.pluginName = "VST3 Test Gain";
    config.mfrName = "ZorvaneAudio";
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesChunks = true;
    return config;
}

class GainPlugin : public iplug::IPlugVST3
{
public:
    explicit GainPlugin(const iplug::InstanceInfo& info) : iplug::IPlugVST3(info, gainConfig())
    {
        // With a range of 0 to 2, the default gain of 1 is 0.5 in normalized form, and a
        // normalized 0.25 is a gain of 0.5.
        GetParam(0)->InitDouble("Gain", 1.0, 0.0, 2.0, 0.0, "x");
        // Whole values from 0 to 3 make three steps, so the default of 1 is 1/3 normalized.
        GetParam(1)->InitInt("Mode", 1, 0, 3);
        GetParam(0)->SetToDefault();
        GetParam(1)->SetToDefault();
        gLastPlugin = this;
    }

    ~GainPlugin() override
    {
        // An older plug-in may be destroyed after a newer one was made; the pointer must then stay
        // on the newer one.
        if (gLastPlugin == this)
            gLastPlugin = nullptr;
    }

    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override { SendMidiMsg(msg); }

    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override
    {
        gLastBlockFrames = nFrames;
        const double gain = GetParam(0)->Value();
        // Only connected outputs are written, so a mono host gets one channel although the
        // configuration is 2-2. An input channel without a buffer counts as silence.
        const int channels = NChannelsConnected(iplug::kOutput);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < nFrames; ++i)
                outputs[c][i] = (inputs[c] ? inputs[c][i] : 0.0) * gain;
    }

    void OnReset() override { ++gResetCount; }
    void OnIdle() override { ++gIdleCount; }
};

// The module test asks for the classes by these same bytes, so both places must change together.
constexpr std::array<uint8_t, 16> kGainId = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                             0x54, 0x65, 0x73, 0x74, 0x47, 0x61, 0x69, 0x6E};
constexpr std::array<uint8_t, 16> kBrokenId = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                               0x54, 0x65, 0x73, 0x74, 0x42, 0x61, 0x64, 0x21};

iplug::vst3::FactoryDescription describe()
{
    iplug::vst3::ClassDescription gain;
    gain.classId = kGainId;
    gain.category = "Audio Module Class";
    gain.name = "VST3 Test Gain";
    gain.classFlags = 2;
    gain.subCategories = "Fx";
    gain.version = "1.0.0";
    gain.sdkVersion = "VST 3.7.12";
    gain.create = [](const iplug::InstanceInfo& info)
    { return std::make_unique<GainPlugin>(info); };

    // Copying the gain class keeps all other fields equal, so the two classes differ only in id,
    // name and creation.
    iplug::vst3::ClassDescription broken = gain;
    broken.classId = kBrokenId;
    broken.name = "VST3 Test Broken";
    // The return type has to be written out: a lambda that only throws would otherwise be deduced
    // to return void.
    broken.create = [](const iplug::InstanceInfo&) -> std::unique_ptr<iplug::IPlugVST3>
    { throw std::runtime_error("construction failed on purpose"); };

    iplug::vst3::FactoryDescription description;
    description.vendor = "ZorvaneAudio";
    description.flags = iplug::vst3::PFactoryInfo::kUnicode;
    description.classes = {gain, broken};
    return description;
}

iplug::vst3::ModuleFactory gFactory;

} // namespace

// C linkage keeps the names unmangled, so a host or test can look them up as written, and default
// visibility exports them even when the build hides symbols.
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))

VST3_EXPORT iplug::vst3::IPluginFactory* GetPluginFactory()
{
    // The factory is given the function rather than a finished description; repeated requests
    // return the same factory object.
    return gFactory.get(describe);
}

VST3_EXPORT bool ModuleEntry(void*)
{
    return true;
}

VST3_EXPORT bool ModuleExit()
{
    gFactory.reset();
    return true;
}

VST3_EXPORT int VST3TestIdleCount()
{
    return gIdleCount;
}

VST3_EXPORT int VST3TestResetCount()
{
    return gResetCount;
}

VST3_EXPORT int VST3TestLastBlockFrames()
{
    return gLastBlockFrames;
}

// The editor of the last plug-in made moves a parameter.
VST3_EXPORT bool VST3TestSendFromUI(int paramIdx, double normalizedValue)
{
    // Without a living plug-in there is nothing to move, and the caller learns it from the false.
    if (!gLastPlugin)
        return false;
    gLastPlugin->SendParameterValueFromUI(paramIdx, normalizedValue);
    return true;
}
