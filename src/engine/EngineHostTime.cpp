// The host's musical time for the orchestra: tempo, transport, position and metre in control
// channels, written only when they change so a steady transport costs a comparison a block.
#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"

namespace zorvane
{

void Engine::writeHostTime(const iplug::ITimeInfo& info, bool all)
{
    if (csound == nullptr)
        return;
    writeHostTime(csound, info, hostTimeWritten, all, sampleRate);
    hostTimeWritten = info;
}

void Engine::writeHostTime(CSOUND_* csound, const iplug::ITimeInfo& info,
                           const iplug::ITimeInfo& last, bool all, double sampleRate)
{
    auto write = [&](const char* channel, double value, bool changed)
    {
        if (all || changed)
            csoundSetControlChannel(csound, channel, value);
    };
    write("hostTempo", info.tempo, info.tempo != last.tempo);
    write("hostPlaying", info.transportIsRunning ? 1.0 : 0.0,
          info.transportIsRunning != last.transportIsRunning);
    write("hostSeconds", sampleRate > 0 ? info.samplePos / sampleRate : 0.0,
          info.samplePos != last.samplePos);
    write("hostBeats", info.ppqPos, info.ppqPos != last.ppqPos);
    write("hostBarStart", info.lastBar, info.lastBar != last.lastBar);
    write("hostTimeSigNumerator", info.numerator, info.numerator != last.numerator);
    write("hostTimeSigDenominator", info.denominator, info.denominator != last.denominator);
}

} // namespace zorvane
