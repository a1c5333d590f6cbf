// The host's musical time for the orchestra: tempo, transport, position and metre in control
// channels, written only when they change so a steady transport costs a comparison a block.
#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"

namespace zorvane
{

namespace
{

constexpr const char* kHostTimeChannels[Engine::kHostTimeChannelCount] = {
    "hostTempo",    "hostPlaying",          "hostSeconds",           "hostBeats",
    "hostBarStart", "hostTimeSigNumerator", "hostTimeSigDenominator"};

// The channels' values for info, and whether each differs from last.
void hostTimeValues(const iplug::ITimeInfo& info, const iplug::ITimeInfo& last, double sampleRate,
                    double* values, bool* changed)
{
    values[0] = info.tempo;
    changed[0] = info.tempo != last.tempo;
    values[1] = info.transportIsRunning ? 1.0 : 0.0;
    changed[1] = info.transportIsRunning != last.transportIsRunning;
    values[2] = sampleRate > 0 ? info.samplePos / sampleRate : 0.0;
    changed[2] = info.samplePos != last.samplePos;
    values[3] = info.ppqPos;
    changed[3] = info.ppqPos != last.ppqPos;
    values[4] = info.lastBar;
    changed[4] = info.lastBar != last.lastBar;
    values[5] = info.numerator;
    changed[5] = info.numerator != last.numerator;
    values[6] = info.denominator;
    changed[6] = info.denominator != last.denominator;
}

} // namespace

void Engine::findHostTimeChannels()
{
    for (size_t i = 0; i < kHostTimeChannelCount; ++i)
    {
        void* pointer = nullptr;
        if (csound == nullptr ||
            csoundGetChannelPtr(csound, &pointer, kHostTimeChannels[i],
                                CSOUND_CONTROL_CHANNEL | CSOUND_INPUT_CHANNEL) != 0)
            pointer = nullptr;
        hostTimeChannels[i] = static_cast<double*>(pointer);
    }
}

void Engine::writeHostTimeChannels(const iplug::ITimeInfo& info, bool all)
{
    // A playing transport moves the position every block: through the channels' own storage,
    // which only the audio thread's Csound reads, rather than a look-up by name each time.
    double values[kHostTimeChannelCount];
    bool changed[kHostTimeChannelCount];
    hostTimeValues(info, hostTimeWritten, sampleRate, values, changed);
    for (size_t i = 0; i < kHostTimeChannelCount; ++i)
    {
        if (!all && !changed[i])
            continue;
        if (hostTimeChannels[i] != nullptr)
            *hostTimeChannels[i] = values[i];
        else
            csoundSetControlChannel(csound, kHostTimeChannels[i], values[i]);
    }
    hostTimeWritten = info;
}

void Engine::writeHostTime(CSOUND_* csound, const iplug::ITimeInfo& info,
                           const iplug::ITimeInfo& last, bool all, double sampleRate)
{
    double values[kHostTimeChannelCount];
    bool changed[kHostTimeChannelCount];
    hostTimeValues(info, last, sampleRate, values, changed);
    for (size_t i = 0; i < kHostTimeChannelCount; ++i)
        if (all || changed[i])
            csoundSetControlChannel(csound, kHostTimeChannels[i], values[i]);
}

} // namespace zorvane
