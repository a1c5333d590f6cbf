#pragma once
// The ports of a plug-in's LV2 form, in index order: the event input (host MIDI and time
// position), the event output (MIDI the plug-in sends), the latency output, the audio inputs,
// the audio outputs, then one control input per host parameter. The fixed ports come first so
// that a product whose parameters changed after its description was written still finds its
// audio and events where the host connects them.
#include <cstdint>
#include <string>
#include <vector>

namespace iplug
{
class IPlugVST3;
}

namespace iplug::lv2
{

struct PortLayout
{
    static constexpr uint32_t kEventsIn = 0;
    static constexpr uint32_t kEventsOut = 1;
    static constexpr uint32_t kLatency = 2;
    static constexpr uint32_t kFirstAudio = 3;

    int audioIn = 0;
    int audioOut = 0;
    int params = 0;
    // One symbol per parameter: its key made a valid, unique LV2 symbol.
    std::vector<std::string> paramSymbols;

    uint32_t firstAudioIn() const { return kFirstAudio; }
    uint32_t firstAudioOut() const { return kFirstAudio + static_cast<uint32_t>(audioIn); }
    uint32_t firstParam() const { return firstAudioOut() + static_cast<uint32_t>(audioOut); }
    uint32_t count() const { return firstParam() + static_cast<uint32_t>(params); }
    // The parameter index of a port, -1 when the port is not a parameter's.
    int paramOf(uint32_t port) const
    {
        return port >= firstParam() && port < count() ? static_cast<int>(port - firstParam()) : -1;
    }
    uint32_t portOf(int paramIdx) const { return firstParam() + static_cast<uint32_t>(paramIdx); }
};

// [main-thread] The layout of the plug-in as it is now (its channels and parameters).
PortLayout MakePortLayout(const IPlugVST3& plugin);

// A text made a valid LV2 symbol ([A-Za-z_][A-Za-z0-9_]*): other characters become '_', a
// leading digit or an empty text gets a '_' in front.
std::string MakeSymbol(const std::string& text);

} // namespace iplug::lv2
