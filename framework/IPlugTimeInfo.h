#pragma once
// The host's musical time for the current block: tempo, metre, transport and position.
namespace iplug
{

struct ITimeInfo
{
    double tempo = 120.0;   // beats (quarter notes) a minute
    double samplePos = 0.0; // the block's first frame on the host's time line
    double ppqPos = 0.0;    // the same in quarter notes
    double lastBar = 0.0;   // where the bar holding the block starts, in quarter notes
    int numerator = 4;      // time signature
    int denominator = 4;
    bool transportIsRunning = false;
    bool operator==(const ITimeInfo&) const = default;
};

} // namespace iplug
