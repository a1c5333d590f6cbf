// Host audio through Csound's buffers one control period at a time, and host MIDI for Csound.
#include <algorithm>
#include <cstring>

#include "ZorvaneCsoundCompat.h"
#include "ZorvaneProcessor.h"

namespace
{

constexpr unsigned char kProgramChange = 0xC0;

bool isProgramChange(unsigned char status)
{
    return (status & 0x80) != 0 && (status & 0xF0) == kProgramChange;
}

} // namespace

void ZorvaneProcessor::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
    if (inputs == nullptr || inputs[0] == nullptr)
        inputsPresent = false;

    const int connectedOut = NChannelsConnected(iplug::kOutput);
    if (engine.compileResult != 0 || engine.ksmps <= 0)
    {
        engine.displayAndClearCompileErrors();
        for (int c = 0; c < connectedOut; ++c)
            if (outputs != nullptr && outputs[c] != nullptr)
                std::fill(outputs[c], outputs[c] + std::max(nFrames, 0), 0.0);
        return;
    }

    // Csound's buffers hold the channel counts it was started with; the framework reports at
    // most those, and the clamp keeps every index inside the buffers should it not.
    const int nOut = std::min(connectedOut, engine.outputChannels);
    const int nIn = std::min(NChannelsConnected(iplug::kInput), engine.inputChannels);
    const int ksmps = engine.ksmps;
    const double zeroDbfs = engine.zeroDbfs;
    const bool unity = zeroDbfs == 1.0; // x * 1 and x / 1 are exact: skip them
    double* const spin = engine.spin;
    const double* spout = csoundGetSpout(engine.csound);

    int frame = 0;
    while (frame < nFrames)
    {
        if (ksmpsPosition >= ksmps)
        {
            engine.compileResult = csoundPerformKsmps(engine.csound);
            ksmpsPosition = 0;
        }
        // The frames up to the end of this control period, or of the block.
        const int position = ksmpsPosition;
        const int run = std::min(nFrames - frame, ksmps - position);

        const int inStride = busesMatch ? nOut : nIn;
        const int inChannels = busesMatch ? (inputsPresent ? nOut : 0) : nIn;
        for (int c = 0; c < inChannels; ++c)
        {
            const iplug::sample* in = inputs != nullptr ? inputs[c] : nullptr;
            if (in == nullptr)
                continue;
            in += frame;
            double* to = spin + position * inStride + c;
            if (unity)
                for (int i = 0; i < run; ++i)
                    to[i * inStride] = in[i];
            else
                for (int i = 0; i < run; ++i)
                    to[i * inStride] = in[i] * zeroDbfs;
        }
        for (int c = 0; c < nOut; ++c)
        {
            iplug::sample* out = outputs[c] + frame;
            const double* from = spout + position * nOut + c;
            if (unity)
                for (int i = 0; i < run; ++i)
                    out[i] = from[i * nOut];
            else
                for (int i = 0; i < run; ++i)
                    out[i] = from[i * nOut] / zeroDbfs;
        }

        frame += run;
        ksmpsPosition += run;
    }
}

void ZorvaneProcessor::ProcessMidiMsg(const iplug::IMidiMsg& msg)
{
    SendMidiMsg(msg);
    // Csound reads the queue only when it opened its MIDI input; otherwise nothing would ever
    // empty it.
    if (engine.midiInputOpen)
        engine.midiQueue.push_back(msg);
}

int ZorvaneProcessor::OpenMidiInputDevice(CSOUND_* csound, void** userData, const char*)
{
    void* engine = csoundGetHostData(csound);
    *userData = engine;
    if (engine != nullptr)
        static_cast<zorvane::Engine*>(engine)->midiInputOpen = true;
    return 0;
}

int ZorvaneProcessor::OpenMidiOutputDevice(CSOUND_* csound, void** userData, const char*)
{
    *userData = csoundGetHostData(csound);
    return 0;
}

int ZorvaneProcessor::ReadMidiData(CSOUND_*, void* userData, unsigned char* buffer, int size)
{
    if (userData == nullptr)
        return 0;
    auto& queue = static_cast<zorvane::Engine*>(userData)->midiQueue;
    if (queue.empty())
        return 0;

    // Messages that do not fit stay queued for the next read, in order.
    int written = 0;
    size_t taken = 0;
    for (; taken < queue.size(); ++taken)
    {
        const auto& msg = queue[taken];
        if (isProgramChange(msg.mStatus))
            continue;
        if (written + 3 > size)
            break;
        buffer[written++] = msg.mStatus;
        buffer[written++] = msg.mData1;
        buffer[written++] = msg.mData2;
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    return written;
}

int ZorvaneProcessor::WriteMidiData(CSOUND_*, void* userData, const unsigned char*, int size)
{
    return userData != nullptr ? size : 0;
}
