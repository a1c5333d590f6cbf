#pragma once

namespace iplug
{

using sample = double;

enum ERoute
{
    kInput = 0,
    kOutput = 1
};

// Where a parameter change came from.
enum EParamSource
{
    kReset,
    kHost,
    kPresetRecall,
    kUI,
    kDelegate,
    kRecompile,
    kUnknown
};

constexpr int kDefaultSampleRate = 48000;
constexpr int kDefaultBlockSize = 1024;

} // namespace iplug
