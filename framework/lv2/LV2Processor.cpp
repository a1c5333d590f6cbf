// The audio side: ports, control values, MIDI in and out, and the audio through the plug-in.
#include <algorithm>
#include <cmath>

#include <lv2/atom/util.h>

#include "IPlugParameter.h"
#include "LV2Plugin.h"
#include "LV2Shared.h"

namespace iplug::lv2
{

using namespace detail;

// Only stores the pointer; the buffer behind it is read or written during run. Null means not
// connected, which the code using each port checks for.
void PluginInstance::connectPort(uint32_t port, void* data)
{
    // A description written for another version of the product may name ports this
    // instance does not have: they stay unconnected.
    if (port >= mLayout.count())
        return;
    switch (port)
    {
    case PortLayout::kEventsIn:
        mEventsIn = static_cast<const LV2_Atom_Sequence*>(data);
        return;
    case PortLayout::kEventsOut:
        mEventsOut = static_cast<LV2_Atom_Sequence*>(data);
        return;
    case PortLayout::kLatency:
        mLatencyOut = static_cast<float*>(data);
        return;
    default:
        break;
    }
    if (const int param = mLayout.paramOf(port); param >= 0)
    {
        mControls[static_cast<size_t>(param)] = static_cast<const float*>(data);
        return;
    }
    // Fixed and parameter ports have returned by now, so the index covers the inputs, then the
    // outputs. With two inputs, port 5 lands at index 2, the first output.
    mAudio[port - PortLayout::kFirstAudio] = static_cast<float*>(data);
}

// Sizes the buffers processAudio works in, so that it need not allocate. The upper clamp limits
// memory, not the host's block length: longer blocks are cut into slices of mBufferFrames.
void PluginInstance::prepareBuffers(int maxBlockSize)
{
    mBufferFrames = std::clamp(maxBlockSize, 1, kMaxScratchFrames);
    const auto in = static_cast<size_t>(std::max(mLayout.audioIn, 0));
    const auto out = static_cast<size_t>(std::max(mLayout.audioOut, 0));
    const auto frames = static_cast<size_t>(mBufferFrames);
    // Inputs are copied before the plug-in runs: hosts may hand one buffer as input and output.
    mScratch.assign((in + out + 2) * frames, 0.0);
    // The float path writes connected outputs straight into the host's buffers, so no room is set
    // aside here for one scratch channel per output.
    mScratchFloat.assign((in + 2) * frames, 0.0f);
    // At least one entry each, so that data() gives the plug-in a real array even when it has no
    // inputs or no outputs.
    mInputPtrs.assign(std::max<size_t>(in, 1), nullptr);
    mOutputPtrs.assign(std::max<size_t>(out, 1), nullptr);
    mInputPtrsFloat.assign(std::max<size_t>(in, 1), nullptr);
    mOutputPtrsFloat.assign(std::max<size_t>(out, 1), nullptr);
}

float PluginInstance::portValueOf(int paramIdx, double plain) const
{
    const IParam& param = *mPlugin->GetParam(paramIdx);
    // The bypass is the host's "enabled" port: 1 plays, 0 bypasses.
    return static_cast<float>(param.GetIsBypass() ? 1.0 - plain : plain);
}

// The inverse of portValueOf. For a bypass parameter, a port at 1 gives plain 0 and a port at 0
// gives plain 1.
double PluginInstance::plainOf(int paramIdx, float portValue) const
{
    const IParam& param = *mPlugin->GetParam(paramIdx);
    return param.GetIsBypass() ? 1.0 - static_cast<double>(portValue)
                               : static_cast<double>(portValue);
}

// Hands changed control ports to the parameters; with all set, unchanged ones are applied too.
// Unconnected ports and non-finite values are skipped either way.
void PluginInstance::readControls(bool all)
{
    const int count = std::min(mLayout.params, mPlugin->NParams());
    for (int i = 0; i < count; ++i)
    {
        const float* port = mControls[static_cast<size_t>(i)];
        if (!port)
            continue;
        const float value = *port;
        // The comparison is with what the port last said, not with the parameter. A parameter
        // moved from elsewhere thus keeps its value until the port itself changes or a resync
        // applies everything.
        float& last = mLastControl[static_cast<size_t>(i)];
        if (!std::isfinite(value) || (!all && value == last))
            continue;
        last = value;
        const IParam& param = *mPlugin->GetParam(i);
        const double normalized = std::clamp(param.ToNormalized(plainOf(i, value)), 0.0, 1.0);
        mPlugin->HostSetParameterFromProcessor(i, normalized);
    }
}

// Takes a number in whichever of the four atom types the host chose. A missing atom, another type,
// a body too small for its type or a non-finite value gives the fallback, so callers pass the
// current value to keep it.
double PluginInstance::atomNumber(const LV2_Atom* atom, double fallback) const
{
    if (!atom)
        return fallback;
    double value = fallback;
    if (atom->type == mUrids.atomFloat && atom->size >= sizeof(float))
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == mUrids.atomDouble && atom->size >= sizeof(double))
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == mUrids.atomInt && atom->size >= sizeof(int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == mUrids.atomLong && atom->size >= sizeof(int64_t))
        value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    return std::isfinite(value) ? value : fallback;
}

// Works in two steps: it first collects the properties, then applies them. They may come in any
// order, and the bar position can only be computed once the metre is known. Returns true only for
// a time position object.
bool PluginInstance::readTimePosition(const LV2_Atom* atom)
{
    if ((atom->type != mUrids.atomObject && atom->type != mUrids.atomBlank) ||
        atom->size < sizeof(LV2_Atom_Object_Body))
        return false;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != mUrids.timePosition)
        return false;
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* barBeat = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* tempo = nullptr;
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    LV2_ATOM_OBJECT_FOREACH(object, property)
    {
        const LV2_URID key = property->key;
        const LV2_Atom* value = &property->value;
        if (key == mUrids.timeBar)
            bar = value;
        else if (key == mUrids.timeBarBeat)
            barBeat = value;
        else if (key == mUrids.timeBeatsPerBar)
            beatsPerBar = value;
        else if (key == mUrids.timeBeatUnit)
            beatUnit = value;
        else if (key == mUrids.timeBeatsPerMinute)
            tempo = value;
        else if (key == mUrids.timeFrame)
            frame = value;
        else if (key == mUrids.timeSpeed)
            speed = value;
    }
    if (const double bpm = atomNumber(tempo, mTime.tempo); bpm > 0.0)
        mTime.tempo = bpm;
    // Kept from the last position when the host leaves it out. Any value but 0 counts as running,
    // negative speeds included.
    mSpeed = atomNumber(speed, mSpeed);
    mTime.transportIsRunning = mSpeed != 0.0;
    mTime.samplePos = atomNumber(frame, mTime.samplePos);
    if (const double perBar = atomNumber(beatsPerBar, mBeatsPerBar); perBar > 0.0)
        mBeatsPerBar = perBar;
    // Must stay positive, since it is a divisor here and in advanceTime.
    if (const double unit = atomNumber(beatUnit, mBeatUnit); unit > 0.0)
        mBeatUnit = unit;
    mTime.numerator = static_cast<int>(std::lround(mBeatsPerBar));
    mTime.denominator = static_cast<int>(std::lround(mBeatUnit));
    // The host counts beats of the metre's unit; the plug-in's positions are quarter notes.
    const double quartersPerBeat = 4.0 / mBeatUnit;
    if (bar)
    {
        // In 6/8 a beat is half a quarter note, so bar 2 starts at 2 * 6 * 0.5 = 6 quarters, and
        // beat 3 within it is at 6 + 3 * 0.5 = 7.5.
        mTime.lastBar = atomNumber(bar, 0.0) * mBeatsPerBar * quartersPerBeat;
        mTime.ppqPos = mTime.lastBar + atomNumber(barBeat, 0.0) * quartersPerBeat;
    }
    return true;
}

// Must run once per block, because mTime holds the start of the previous block: adding that
// block's length, not this one's, gives the start of the current block.
void PluginInstance::advanceTime(uint32_t nFrames, bool positionGiven)
{
    // Hosts send the position when it changes: between those, it runs on with the transport.
    const uint32_t previous = mPreviousFrames;
    mPreviousFrames = nFrames;
    if (!positionGiven && mSpeed != 0.0 && mSampleRate > 0.0)
    {
        mTime.samplePos += mSpeed * previous;
        // At 120 BPM and 48000 Hz, a previous block of 480 frames at speed 1 adds 480 / 48000 *
        // 120 / 60 = 0.02 quarter notes.
        mTime.ppqPos += mSpeed * previous / mSampleRate * mTime.tempo / 60.0;
        const double barLength = mBeatsPerBar * 4.0 / mBeatUnit;
        // A loop, since one long block may cross several bar lines. In 4/4 a bar is 4 quarters, so
        // position 9 moves a lastBar of 0 to 8.
        if (barLength > 0.0)
            while (mTime.ppqPos - mTime.lastBar >= barLength)
                mTime.lastBar += barLength;
    }
    mPlugin->HostSetTimeInfo(mTime);
}

// Goes through the sequence twice, so that the plug-in has this block's time before its first MIDI
// message, wherever the position stands among the events.
void PluginInstance::readEvents(uint32_t nFrames)
{
    bool positionGiven = false;
    if (mEventsIn)
        LV2_ATOM_SEQUENCE_FOREACH(mEventsIn, event)
        {
            if (event->body.type != mUrids.midiEvent && readTimePosition(&event->body))
                positionGiven = true;
        }
    // Runs even without a connected event port, so the plug-in still gets its time info.
    advanceTime(nFrames, positionGiven);
    if (!mEventsIn || !mPlugin->GetConfig().plugDoesMidiIn)
        return;
    // An empty block gives 0, which keeps the clamp's bounds below in order.
    const int last = std::max(0, static_cast<int>(nFrames) - 1);
    LV2_ATOM_SEQUENCE_FOREACH(mEventsIn, event)
    {
        if (event->body.type != mUrids.midiEvent || event->body.size == 0 || event->body.size > 3)
            continue; // system exclusive and other long messages have no place here
        const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
        // Lets only channel messages through: a first byte below 0x80 is no status, and 0xF0
        // upwards are system messages.
        if (bytes[0] < 0x80 || bytes[0] >= 0xF0)
            continue;
        IMidiMsg msg;
        msg.mOffset = static_cast<int>(std::clamp<int64_t>(event->time.frames, 0, last));
        msg.mStatus = bytes[0];
        // Bytes the message lacks become 0: a two-byte program change arrives with mData2 at 0.
        msg.mData1 = event->body.size > 1 ? bytes[1] & 0x7F : 0;
        msg.mData2 = event->body.size > 2 ? bytes[2] & 0x7F : 0;
        mPlugin->HostProcessMidi(msg);
    }
}

void PluginInstance::writeEvents(uint32_t nFrames)
{
    mMidiOut.clear();
    mPlugin->HostTakeMidiOutput(mMidiOut); // always, so the plug-in's output is emptied
    if (!mEventsOut)
        return;
    // The host set the atom's size to the room it gave; an empty sequence fits any room.
    const uint32_t capacity = mEventsOut->atom.size;
    // Clearing overwrites the atom's size, hence the capacity is read first. It also comes before
    // the return below, so a plug-in that sends no MIDI still leaves a valid empty sequence when
    // the room suffices.
    lv2_atom_sequence_clear(mEventsOut);
    mEventsOut->atom.type = mUrids.atomSequence;
    if (capacity < sizeof(LV2_Atom_Sequence_Body) || !mPlugin->GetConfig().plugDoesMidiOut)
        return;
    const int last = std::max(0, static_cast<int>(nFrames) - 1);
    for (const IMidiMsg& msg : mMidiOut)
    {
        if (msg.mStatus < 0x80 || msg.mStatus >= 0xF0)
            continue;
        // Program change (0xC) and channel pressure (0xD) carry one data byte, the other channel
        // messages two. Status 0xC5 gives kind 0xC and so 2 bytes.
        const int kind = msg.mStatus >> 4;
        const uint32_t size = kind == 0xC || kind == 0xD ? 2 : 3;
        // The append copies the header and the body size's worth of bytes after it in one go, so
        // the MIDI bytes must directly follow the event in memory.
        struct
        {
            LV2_Atom_Event event;
            uint8_t bytes[3];
        } out{};
        out.event.time.frames = std::clamp(msg.mOffset, 0, last);
        out.event.body.type = mUrids.midiEvent;
        out.event.body.size = size;
        out.bytes[0] = msg.mStatus;
        out.bytes[1] = msg.mData1 & 0x7F;
        out.bytes[2] = msg.mData2 & 0x7F;
        if (!lv2_atom_sequence_append_event(mEventsOut, capacity, &out.event))
            break; // the host's buffer is full
    }
}

// Runs the block in slices of at most mBufferFrames: with 1024, a block of 2500 frames becomes
// 1024, 1024 and 452. Plug-ins that take floats get the host's output buffers directly; the others
// work on doubles, converted on the way in and out.
void PluginInstance::processAudio(uint32_t nFrames)
{
    const int in = mLayout.audioIn;
    const int out = mLayout.audioOut;
    const auto frames = static_cast<size_t>(mBufferFrames);
    const bool floats = mPlugin->ProcessesFloatBuffers();
    int start = 0;
    const int total = static_cast<int>(nFrames);
    while (start < total)
    {
        const int n = std::min(mBufferFrames, total - start);
        if (floats)
        {
            float* silence = mScratchFloat.data() + static_cast<size_t>(in) * frames;
            // Unconnected outputs all share this one channel, whose content is not passed on.
            float* discard = silence + frames;
            std::fill(silence, silence + n, 0.0f);
            for (int c = 0; c < in; ++c)
            {
                float* copy = mScratchFloat.data() + static_cast<size_t>(c) * frames;
                if (const float* host = mAudio[static_cast<size_t>(c)])
                    std::copy(host + start, host + start + n, copy);
                else
                    std::fill(copy, copy + n, 0.0f);
                mInputPtrsFloat[static_cast<size_t>(c)] = copy;
            }
            for (int c = 0; c < out; ++c)
            {
                float* host = mAudio[static_cast<size_t>(in + c)];
                // With a buffer shared between input and output, this slice's input has already
                // been copied, and later slices' input lies beyond the frames written now.
                mOutputPtrsFloat[static_cast<size_t>(c)] = host ? host + start : discard;
            }
            mPlugin->HostProcessBlockFloat(mInputPtrsFloat.data(), mOutputPtrsFloat.data(), n);
        }
        else
        {
            for (int c = 0; c < in; ++c)
            {
                double* copy = mScratch.data() + static_cast<size_t>(c) * frames;
                if (const float* host = mAudio[static_cast<size_t>(c)])
                    std::copy(host + start, host + start + n, copy);
                else
                    std::fill(copy, copy + n, 0.0);
                mInputPtrs[static_cast<size_t>(c)] = copy;
            }
            // Each output gets its own scratch channel behind the inputs, connected or not; only
            // connected ones are copied to the host afterwards.
            for (int c = 0; c < out; ++c)
                mOutputPtrs[static_cast<size_t>(c)] =
                    mScratch.data() + static_cast<size_t>(in + c) * frames;
            mPlugin->HostProcessBlock(mInputPtrs.data(), mOutputPtrs.data(), n);
            for (int c = 0; c < out; ++c)
                if (float* host = mAudio[static_cast<size_t>(in + c)])
                    std::transform(mOutputPtrs[static_cast<size_t>(c)],
                                   mOutputPtrs[static_cast<size_t>(c)] + n, host + start,
                                   [](double v) { return static_cast<float>(v); });
        }
        start += n;
    }
}

// The order matters: parameters, time and MIDI must reach the plug-in before the audio they apply
// to, and its MIDI output is collected after processing so that it goes out in the same block.
void PluginInstance::run(uint32_t nFrames)
{
    guarded(
        "run",
        [&]
        {
            mPlugin->HostSetAudioThread();
            // Reading and clearing the flag is one atomic step, so a resync requested while the
            // controls are being read stays set for the next block.
            readControls(mResyncControls.exchange(false));
            readEvents(nFrames);
            // An empty block still applies controls and events and reports the latency.
            if (nFrames > 0)
                processAudio(nFrames);
            writeEvents(nFrames);
            if (mLatencyOut)
                *mLatencyOut = static_cast<float>(std::max(0, mPlugin->GetLatency()));
            scheduleIdle(nFrames);
            return 0;
        },
        0);
}

// Counts processed frames and asks the host's worker for an idle tick when enough have passed.
// Does nothing without a worker or while an editor is open, as the pump is then driven from
// elsewhere.
void PluginInstance::scheduleIdle(uint32_t nFrames)
{
    if (!mSchedule || mEditorOpen.load(std::memory_order_relaxed))
        return;
    mFramesSinceTick += nFrames;
    // At 48000 Hz this is 960 frames, so blocks of 256 schedule a tick on the fourth, at 1024. The
    // count then restarts from 0 and the extra 64 are dropped.
    const auto interval = static_cast<uint32_t>(mSampleRate * kIdleIntervalMs / 1000.0);
    // While a tick is pending the count keeps growing, so the next one can go out in the first
    // block after the flag clears.
    if (mFramesSinceTick < interval || mWorkPending.load(std::memory_order_acquire))
        return;
    mFramesSinceTick = 0;
    // Set before the call, because the host may do the work before schedule_work returns. Setting
    // it afterwards could mark finished work as pending, and no tick is scheduled while the flag
    // is set.
    mWorkPending.store(true, std::memory_order_release);
    static constexpr uint8_t kTick = 1;
    // A refused request would otherwise leave the flag set. The count is already 0, so the next
    // try comes a full interval later.
    if (mSchedule->schedule_work(mSchedule->handle, sizeof(kTick), &kTick) != LV2_WORKER_SUCCESS)
        mWorkPending.store(false, std::memory_order_release);
}

} // namespace iplug::lv2
