// Host audio through Csound's buffers one control period at a time, and host MIDI for Csound.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

namespace
{

// One run of frames inside a control period. in and out are the channel buffers advanced to
// the run's first frame (an input without a buffer is null and skipped); spin and spout are
// advanced to the run's first position. Sample is the host's: 64-bit, or 32-bit converted in
// the same pass.
template <class Sample> struct Run
{
    const Sample* const* in;
    int inChannels;
    int inStride;
    Sample* const* out;
    int outChannels;
    double* spin;
    const double* spout;
    int frame;
    int frames;
    double zeroDbfs;
};

// Any channel counts: channel by channel.
template <class Sample> void copyAnyChannels(const Run<Sample>& r)
{
    const bool unity = r.zeroDbfs == 1.0; // x * 1 and x / 1 are exact: skip them
    for (int c = 0; c < r.inChannels; ++c)
    {
        if (r.in[c] == nullptr)
            continue;
        const Sample* in = r.in[c] + r.frame;
        double* to = r.spin + c;
        for (int i = 0; i < r.frames; ++i)
            to[i * r.inStride] = unity ? double(in[i]) : double(in[i]) * r.zeroDbfs;
    }
    for (int c = 0; c < r.outChannels; ++c)
    {
        Sample* out = r.out[c] + r.frame;
        const double* from = r.spout + c;
        for (int i = 0; i < r.frames; ++i)
            out[i] = static_cast<Sample>(unity ? from[i * r.outChannels]
                                               : from[i * r.outChannels] / r.zeroDbfs);
    }
}

// The usual mono and stereo layouts, frame by frame so that Csound's interleaved buffers are
// walked in order; every input has a buffer here.
template <class Sample, int NIn, int NOut, bool Unity> void copyFixedChannels(const Run<Sample>& r)
{
    const Sample* in[NIn > 0 ? NIn : 1];
    Sample* out[NOut];
    for (int c = 0; c < NIn; ++c)
        in[c] = r.in[c] + r.frame;
    for (int c = 0; c < NOut; ++c)
        out[c] = r.out[c] + r.frame;
    // Here the input stride is always NIn (equal buses pair input c with output c): a stride
    // known at compile time lets the compiler vectorise the copy. Csound's buffers are its own
    // (no host buffer lies in them), which spares the vectorised loops a test for overlap.
    double* __restrict spin = r.spin;
    const double* __restrict spout = r.spout;
    const double zeroDbfs = r.zeroDbfs;
    const int frames = r.frames;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < NIn; ++c)
            spin[i * NIn + c] = Unity ? double(in[c][i]) : double(in[c][i]) * zeroDbfs;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < NOut; ++c)
            out[c][i] =
                static_cast<Sample>(Unity ? spout[i * NOut + c] : spout[i * NOut + c] / zeroDbfs);
}

template <class Sample, int NIn, int NOut> void copyFixedChannels(const Run<Sample>& r)
{
    if (r.zeroDbfs == 1.0)
        copyFixedChannels<Sample, NIn, NOut, true>(r);
    else
        copyFixedChannels<Sample, NIn, NOut, false>(r);
}

template <class Sample> using CopyRun = void (*)(const Run<Sample>&);

template <class Sample> CopyRun<Sample> chooseCopy(const Run<Sample>& r)
{
    for (int c = 0; c < r.inChannels; ++c)
        if (r.in[c] == nullptr)
            return copyAnyChannels<Sample>;
    if (r.inChannels > 0 && r.inStride != r.inChannels)
        return copyAnyChannels<Sample>;
    const int key = r.inChannels * 10 + r.outChannels;
    switch (key)
    {
    case 1:
        return copyFixedChannels<Sample, 0, 1>;
    case 2:
        return copyFixedChannels<Sample, 0, 2>;
    case 11:
        return copyFixedChannels<Sample, 1, 1>;
    case 12:
        return copyFixedChannels<Sample, 1, 2>;
    case 21:
        return copyFixedChannels<Sample, 2, 1>;
    case 22:
        return copyFixedChannels<Sample, 2, 2>;
    default:
        return copyAnyChannels<Sample>;
    }
}

} // namespace

void ZorvaneProcessor::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
    processSamples(inputs, outputs, nFrames);
}

void ZorvaneProcessor::ProcessBlockFloat(float** inputs, float** outputs, int nFrames)
{
    processSamples(inputs, outputs, nFrames);
}

template <class Sample>
void ZorvaneProcessor::processSamples(Sample** inputs, Sample** outputs, int nFrames)
{
    const int connectedOut = NChannelsConnected(iplug::kOutput);
    // While a hot reload replaces Csound, the block is silent.
    if (!reloadGate.enterProcess())
    {
        dropTimedEvents();
        for (int c = 0; c < connectedOut; ++c)
            if (outputs != nullptr && outputs[c] != nullptr)
                std::fill(outputs[c], outputs[c] + std::max(nFrames, 0), Sample{0});
        return;
    }
    processThroughCsound(inputs, outputs, nFrames);
    reloadGate.leaveProcess();
}

template <class Sample>
void ZorvaneProcessor::processThroughCsound(Sample** inputs, Sample** outputs, int nFrames)
{
    if (inputs == nullptr || inputs[0] == nullptr)
        inputsPresent = false;

    const int connectedOut = NChannelsConnected(iplug::kOutput);
    if (engine.compileResult != 0 || engine.ksmps <= 0)
    {
        engine.displayAndClearCompileErrors();
        dropTimedEvents();
        for (int c = 0; c < connectedOut; ++c)
            if (outputs != nullptr && outputs[c] != nullptr)
                std::fill(outputs[c], outputs[c] + std::max(nFrames, 0), Sample{0});
        return;
    }

    // Csound's buffers hold the channel counts it was started with; the framework reports at
    // most those, and the clamp keeps every index inside the buffers should it not.
    const int nOut = std::min(connectedOut, engine.outputChannels);
    const int nIn = std::min(NChannelsConnected(iplug::kInput), engine.inputChannels);
    Run<Sample> run{};
    // Equal buses: input c pairs with output c and shares its stride; it is copied while the
    // host supplies input.
    run.in = inputs;
    run.inChannels = inputs == nullptr ? 0 : busesMatch ? (inputsPresent ? nOut : 0) : nIn;
    run.inStride = busesMatch ? nOut : nIn;
    run.out = outputs;
    run.outChannels = nOut;
    run.zeroDbfs = engine.zeroDbfs;
    const CopyRun<Sample> copy = chooseCopy(run);

    // After a hot reload the replaced version plays this block too, first (its input may be
    // the output buffer), to be mixed with the new one.
    FadingCsound* fading = fadingCsound.load(std::memory_order_acquire);
    if (fading != nullptr)
        fadeOut(*fading, inputs, nFrames, run.inChannels, run.inStride, nOut);

    engine.writeHostTime(GetTimeInfo(), false);
    const int ksmps = engine.ksmps;
    const double* spout = engine.spout;
    int frame = 0;
    while (frame < nFrames)
    {
        if (ksmpsPosition >= ksmps)
        {
            const int64_t cycleStart = GetProcessedFrames() + frame;
            ApplyParameterChangesBefore(cycleStart + ksmps);
            deliverDueMidi(cycleStart, ksmps);
            engine.tables.install(engine.csound);
            engine.strings.install(engine.csound);
            engine.compileResult = csoundPerformKsmps(engine.csound);
            ksmpsPosition = 0;
        }
        // The frames up to the end of this control period, or of the block.
        const int position = ksmpsPosition;
        run.frame = frame;
        run.frames = std::min(nFrames - frame, ksmps - position);
        run.spin = engine.spin + position * run.inStride;
        run.spout = spout + position * nOut;
        copy(run);
        frame += run.frames;
        ksmpsPosition += run.frames;
    }
    if (fading != nullptr)
        fadeIn(*fading, outputs, nFrames, nOut);
}

// The new version fades in over the old one, which is handed back once it is silent.
template <class Sample>
void ZorvaneProcessor::fadeIn(FadingCsound& fading, Sample** outputs, int nFrames, int nOut)
{
    const int frames = std::min(nFrames, fading.frames);
    const Sample* const* faded = [&]
    {
        if constexpr (std::is_same_v<Sample, float>)
            return fading.floatChannels.data();
        else
            return fading.doubleChannels.data();
    }();
    for (int c = 0; c < nOut; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        for (int i = 0; i < frames; ++i)
        {
            const double gain = std::clamp(static_cast<double>(fading.done + i - fading.delay) /
                                               static_cast<double>(fading.length),
                                           0.0, 1.0);
            outputs[c][i] = static_cast<Sample>(faded[c][i] * (1.0 - gain) + outputs[c][i] * gain);
        }
    }
    fading.done += frames;
    if (fading.done >= fading.delay + fading.length || frames < nFrames)
    {
        fadingCsound.store(nullptr, std::memory_order_relaxed);
        fadedCsound.store(&fading, std::memory_order_release);
    }
}

template <class Sample>
void ZorvaneProcessor::fadeOut(FadingCsound& fading, Sample** inputs, int nFrames, int inChannels,
                               int inStride, int nOut)
{
    Sample* const* scratch = [&]
    {
        if constexpr (std::is_same_v<Sample, float>)
            return fading.floatChannels.data();
        else
            return fading.doubleChannels.data();
    }();
    const zorvane::CsoundRun& old = fading.run;
    Run<Sample> run{};
    run.in = inputs;
    run.inChannels = inChannels;
    run.inStride = inStride;
    run.out = scratch;
    run.outChannels = std::min(nOut, static_cast<int>(fading.floatChannels.size()));
    run.zeroDbfs = old.zeroDbfs;
    const CopyRun<Sample> copy = chooseCopy(run);
    const int frames = std::min(nFrames, fading.frames);
    for (int frame = 0; frame < frames;)
    {
        if (fading.position >= old.ksmps)
        {
            csoundPerformKsmps(old.csound);
            fading.position = 0;
        }
        run.frame = frame;
        run.frames = std::min(frames - frame, old.ksmps - fading.position);
        run.spin = old.spin + fading.position * run.inStride;
        run.spout = old.spout + fading.position * run.outChannels;
        copy(run); // the scratch buffers are indexed from the block's first frame, as outputs
        frame += run.frames;
        fading.position += run.frames;
    }
}

void ZorvaneProcessor::ProcessMidiMsg(const iplug::IMidiMsg& msg)
{
    SendMidiMsg(msg);
    if (timedMidi.size() < kMaxTimedMidi)
        timedMidi.push_back({GetProcessedFrames() + std::max(msg.mOffset, 0), msg});
}

void ZorvaneProcessor::deliverWaitingMidi(int64_t cycleStart, int ksmps)
{
    size_t kept = 0;
    for (size_t i = 0; i < timedMidi.size(); ++i)
    {
        const TimedMidi& waiting = timedMidi[i];
        if (2 * (waiting.frame - cycleStart) >= ksmps)
        {
            timedMidi[kept++] = waiting;
            continue;
        }
        // Csound reads the queue only when it opened its MIDI input; otherwise nothing would
        // ever empty it.
        if (engine.midiInputOpen && engine.midiQueue.size() < engine.midiQueue.capacity())
            engine.midiQueue.push_back(waiting.msg);
    }
    timedMidi.resize(kept);
}

void ZorvaneProcessor::dropTimedEvents()
{
    // A note during a hot reload is lost with the old Csound; automation still sets its
    // parameter, which the new Csound reads.
    timedMidi.clear();
    ApplyParameterChangesBefore(INT64_MAX);
}

// Csound opens its MIDI devices while it starts, before an engine plays it: the device is the
// instance's link, through which the engine is found at each read.
int ZorvaneProcessor::OpenMidiInputDevice(CSOUND_* csound, void** userData, const char*)
{
    auto* link = zorvane::CsoundLink::of(csound);
    *userData = link;
    if (link != nullptr)
        link->midiInputOpen = true;
    if (auto* engine = zorvane::CsoundLink::engineOf(csound))
        engine->midiInputOpen = true;
    return 0;
}

int ZorvaneProcessor::OpenMidiOutputDevice(CSOUND_* csound, void** userData, const char*)
{
    *userData = zorvane::CsoundLink::of(csound);
    return 0;
}

int ZorvaneProcessor::ReadMidiData(CSOUND_*, void* userData, unsigned char* buffer, int size)
{
    if (userData == nullptr)
        return 0;
    auto* engine =
        static_cast<zorvane::CsoundLink*>(userData)->engine.load(std::memory_order_acquire);
    if (engine == nullptr)
        return 0;
    auto& queue = engine->midiQueue;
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
