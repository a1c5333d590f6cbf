#pragma once
// What the parts of the VST 3 binding share: the exception guard and bus helpers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <type_traits>

#include "VST3AudioProcessor.h"

namespace iplug::vst3
{

namespace detail
{
// The largest block processed in one piece; longer host blocks are processed in pieces.
constexpr int kMaxScratchFrames = 16384;
// Saved state larger than this is refused rather than read into memory.
constexpr int64 kMaxStateBytes = 64 * 1024 * 1024;

// Runs body; an exception becomes fallback, so nothing is thrown into the host.
template <typename Body, typename Result>
inline Result guarded(const char* where, Body&& body, Result fallback)
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "VST3 %s failed: %s\n", where, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "VST3 %s failed\n", where);
    }
    return fallback;
}

inline SpeakerArrangement defaultArrangement(int channels)
{
    if (channels <= 0)
        return SpeakerArr::kEmpty;
    if (channels == 1)
        return SpeakerArr::kMono;
    if (channels == 2)
        return SpeakerArr::kStereo;
    if (channels >= 64)
        return ~SpeakerArrangement{0};
    return (SpeakerArrangement{1} << channels) - 1;
}

inline int channelCount(SpeakerArrangement arrangement)
{
    return std::popcount(arrangement);
}

inline uint8_t toMidiByte(double normalized, int maxValue)
{
    const double clamped = std::clamp(normalized, 0.0, 1.0);
    return static_cast<uint8_t>(std::lround(clamped * maxValue));
}

inline int clampOffset(int offset, int numSamples)
{
    return std::clamp(offset, 0, std::max(0, numSamples - 1));
}

template <typename Sample> Sample** channelBuffers(AudioBusBuffers& bus)
{
    if constexpr (std::is_same_v<Sample, double>)
        return bus.channelBuffers64;
    else
        return bus.channelBuffers32;
}
} // namespace detail

} // namespace iplug::vst3
