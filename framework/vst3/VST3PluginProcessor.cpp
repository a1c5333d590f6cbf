/*
 * Carries audio, MIDI, parameter changes and transport time between a VST 3 host and the plug-in.
 * The host agrees a channel layout, then setupProcessing passes on the sample rate and sizes the
 * buffers, which has to happen before the first process call because processAudio works in pieces
 * of that size. Each block then runs in a fixed order: time, parameter changes, events, the sorted
 * MIDI, audio, and last the plug-in's MIDI output. Controller parameters and note events meet in
 * the shared list mMidiIn. Preset changes are only noted here, in mPendingProgram, and carried out
 * elsewhere.
 */
#include "VST3PluginComponent.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "IPlugStructs.h"
#include "VST3PluginShared.h"

namespace iplug::vst3
{

using namespace detail;

// --- IAudioProcessor -------------------------------------------------------------------------

tresult PluginComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                            SpeakerArrangement* outputs, int32 numOuts)
{
    // The bus counts must match exactly, while a bus may have fewer channels than its maximum. The
    // members change only after all checks have passed, so a refused request leaves the earlier
    // layout in force.
    if (numIns != audioBusCount(kInput) || numOuts != audioBusCount(kOutput))
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // A direction without a bus counts as an empty arrangement, which has 0 channels, so the
    // channel checks below need no special case.
    const SpeakerArrangement in = numIns > 0 ? inputs[0] : SpeakerArr::kEmpty;
    const SpeakerArrangement out = numOuts > 0 ? outputs[0] : SpeakerArr::kEmpty;
    // Fewer channels than the bus has are fine: the plug-in sees them as not connected.
    if (channelCount(in) > std::max(mMaxIn, 0) || channelCount(out) > std::max(mMaxOut, 0) ||
        !mPlugin->SupportsChannelCounts(channelCount(in), channelCount(out)))
        return kResultFalse;
    // Both arrangements and the plug-in's connected channels change under one lock, so other
    // holders of the lock don't see one updated without the other.
    MainSideLock lock(*this);
    mInArrangement = in;
    mOutArrangement = out;
    updateConnectedChannels();
    return kResultTrue;
}

tresult PluginComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    // The second test matters when a direction has no bus: index 0 is then already out of range,
    // since 0 >= 0.
    if (index != 0 || index >= audioBusCount(dir))
        return kInvalidArgument;
    arr = dir == kInput ? mInArrangement : mOutArrangement;
    return kResultOk;
}

tresult PluginComponent::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                              : kResultFalse;
}

uint32 PluginComponent::getLatencySamples()
{
    // A negative latency must be cut to 0 before the cast, as -1 would reach the host as
    // 4294967295 samples. mLatencyTold keeps the figure the host was last given.
    const int latency = std::max(0, mPlugin->GetLatency());
    mLatencyTold.store(latency);
    return static_cast<uint32>(latency);
}

tresult PluginComponent::setupProcessing(ProcessSetup& setup)
{
    // Written as a negated comparison so that a NaN sample rate is refused too; sampleRate <= 0.0
    // would let it through.
    if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0.0) ||
        canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kInvalidArgument;
    MainSideLock lock(*this); // OnReset may rebuild what the idle pump works on
    if (mActive)
        return kResultFalse; // buffers may only change while the processor is inactive
    return guarded(
        "setupProcessing",
        [&]
        {
            // The plug-in learns the rate and block size before it is asked whether it takes float
            // buffers. That answer is kept in mFloatBuffers, so processAudio uses the same path
            // until the next setup.
            mPlugin->HostSetProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
            prepareBuffers(setup.maxSamplesPerBlock);
            mFloatBuffers = mPlugin->ProcessesFloatBuffers();
            return kResultOk;
        },
        kInternalError);
}

// Accepts both states without doing anything; what gates setupProcessing is mActive, not this
// call.
tresult PluginComponent::setProcessing(TBool /*state*/)
{
    return kResultOk;
}

uint32 PluginComponent::getTailSamples()
{
    return kInfiniteTail; // a Csound program may ring on after its input stops
}

tresult PluginComponent::process(ProcessData& data)
{
    // An exception from any step ends the block at that point: the steps after it are skipped and
    // the host gets kInternalError. Unlike setupProcessing, this path takes no MainSideLock.
    return guarded(
        "process",
        [&]
        {
            mPlugin->HostSetAudioThread();
            const int numSamples = std::max(0, data.numSamples);
            // Must come before the next steps, because applyParameterChanges and collectEvents
            // both append to this list. Without it the messages of the last block would be played
            // again.
            mMidiIn.clear();
            readTimeInfo(data.processContext);
            applyParameterChanges(data.inputParameterChanges, numSamples);
            collectEvents(data.inputEvents, numSamples);
            if (!mMidiIn.empty())
                deliverMidi();
            if (data.symbolicSampleSize == kSample32)
                processAudio<float>(data);
            else
                processAudio<double>(data);
            // Runs after the audio, so MIDI the plug-in produces while rendering this block leaves
            // with the same block.
            if (mPlugin->HostHasMidiOutput())
                sendMidiOutput(data.outputEvents, numSamples);
            return kResultOk;
        },
        kInternalError);
}

void PluginComponent::readTimeInfo(const ProcessContext* context)
{
    if (!context)
        return; // the last block's time stands
    // Starts from the plug-in's present time info, so a field the host doesn't mark as valid keeps
    // its earlier value instead of falling to zero.
    ITimeInfo info = mPlugin->GetTimeInfo();
    const uint32 state = context->state;
    info.transportIsRunning = (state & ProcessContext::kPlaying) != 0;
    info.samplePos = static_cast<double>(context->projectTimeSamples);
    if ((state & ProcessContext::kTempoValid) && context->tempo > 0.0 &&
        std::isfinite(context->tempo))
        info.tempo = context->tempo;
    // Without a musical position from the host, it is worked out from the sample position. At
    // 48000 Hz and 120 BPM, sample 96000 is 2 seconds in, so 2 * 120 / 60 = 4 quarter notes. This
    // uses info.tempo, so the tempo has to be read first; a tempo change earlier in the song isn't
    // accounted for.
    if (state & ProcessContext::kProjectTimeMusicValid)
        info.ppqPos = context->projectTimeMusic;
    else if (context->sampleRate > 0.0)
        info.ppqPos = info.samplePos / context->sampleRate * info.tempo / 60.0;
    if (state & ProcessContext::kBarPositionValid)
        info.lastBar = context->barPositionMusic;
    if ((state & ProcessContext::kTimeSigValid) && context->timeSigNumerator > 0 &&
        context->timeSigDenominator > 0)
    {
        info.numerator = context->timeSigNumerator;
        info.denominator = context->timeSigDenominator;
    }
    mPlugin->HostSetTimeInfo(info);
}

// Sizes the working memory for one piece of a block. A host maximum of 20000 frames is held to
// 16384 here, and processAudio then takes such a block as 16384 and 3616 frames.
void PluginComponent::prepareBuffers(int maxBlockSize)
{
    mBufferFrames = std::clamp(maxBlockSize, 1, kMaxScratchFrames);
    const int inSlots = std::max(mMaxIn, 0);
    const int outSlots = std::max(mMaxOut, 0);
    // One allocation holds a stretch per input, one per output and two more for silence and
    // discard: with 2 inputs, 2 outputs and 512 frames, 6 * 512 = 3072 samples. It must be made
    // before the pointers below are taken, since assign may move the memory.
    mScratch.assign(static_cast<size_t>(inSlots + outSlots + 2) * mBufferFrames, 0.0);
    mScratchIn.resize(inSlots);
    mScratchOut.resize(outSlots);
    double* next = mScratch.data();
    for (auto& ptr : mScratchIn)
    {
        ptr = next;
        next += mBufferFrames;
    }
    for (auto& ptr : mScratchOut)
    {
        ptr = next;
        next += mBufferFrames;
    }
    // Unconnected inputs share mSilence and unconnected outputs share mDiscard. mSilence is zeroed
    // only by the assign above, so it stays silent only as long as nobody writes to it.
    mSilence = next;
    mDiscard = next + mBufferFrames;
    // The plug-in always gets one pointer per channel, and at least one; with no inputs at
    // all, the first input is null.
    mInputPtrs.assign(std::max(inSlots, 1), nullptr);
    mOutputPtrs.assign(std::max(outSlots, 1), nullptr);
    // The float path needs just these two stretches, because connected channels are handed over as
    // the host's own buffers without conversion.
    mScratchFloat.assign(static_cast<size_t>(2) * mBufferFrames, 0.0f);
    mSilenceFloat = mScratchFloat.data();
    mDiscardFloat = mScratchFloat.data() + mBufferFrames;
    mInputPtrsFloat.assign(std::max(inSlots, 1), nullptr);
    mOutputPtrsFloat.assign(std::max(outSlots, 1), nullptr);
}

void PluginComponent::updateConnectedChannels()
{
    // An inactive bus reports 0 connected channels whatever its arrangement says. The arrangement
    // itself is kept, so calling this again once the bus is active brings its channels back.
    mPlugin->HostSetChannelsConnected(iplug::kInput,
                                      mInBusActive ? channelCount(mInArrangement) : 0);
    mPlugin->HostSetChannelsConnected(iplug::kOutput,
                                      mOutBusActive ? channelCount(mOutArrangement) : 0);
}

bool PluginComponent::isMidiParam(ParamID id) const
{
    return hasMidiParams() && id >= kMidiParamBase && id < kMidiParamBase + kMidiParamCount;
}

void PluginComponent::applyParameterChanges(IParameterChanges* changes, int numSamples)
{
    if (!changes)
        return;
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        // An id is tried as a plug-in parameter first, then as the program change, then as a MIDI
        // controller; an id that fits none is ignored.
        if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
        {
            // Every point, at its frame: a plug-in that runs in control periods applies each
            // at the period it falls in; others take them at once, the last one winning.
            for (int32 p = 0; p < points; ++p)
            {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) == kResultOk && std::isfinite(value))
                    mPlugin->HostSetParameterFromProcessorAt(paramIdx, std::clamp(value, 0.0, 1.0),
                                                             clampOffset(offset, numSamples));
            }
        }
        else if (isProgramChange(id))
        {
            // Restoring a preset changes every parameter and the editor: main-side work, which
            // the idle pump does. Hosts that set the program on the controller as well have
            // restored it there already.
            int32 offset = 0;
            ParamValue value = 0.0;
            // Only the last point counts, as earlier choices in the block would be replaced at
            // once. With 5 presets a value of 0.5 gives program 2. Storing the number is all that
            // happens here; takePendingProgram swaps it for -1, meaning none, and does the
            // restore.
            if (queue->getPoint(points - 1, offset, value) == kResultOk && std::isfinite(value))
                if (const int program = programOf(value); program != mCurrentProgram.load())
                    mPendingProgram.store(program);
        }
        else if (isMidiParam(id))
        {
            // The ids run through all controllers of channel 0, then those of channel 1 and so on:
            // index kMidiControllers + 1 is controller 1 on channel 1.
            const int index = static_cast<int>(id - kMidiParamBase);
            const auto channel = static_cast<uint8_t>(index / kMidiControllers);
            const int controller = index % kMidiControllers;
            for (int32 p = 0; p < points; ++p)
            {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) != kResultOk)
                    continue;
                // Stored before the limit is tested, and the loop goes on rather than stopping, so
                // the remembered value still follows the host when the message itself is dropped.
                mMidiParamValues[index].store(value);
                if (mMidiIn.size() >= static_cast<size_t>(kMaxMidiInputPerBlock))
                    continue;
                IMidiMsg msg;
                msg.mOffset = clampOffset(offset, numSamples);
                if (controller == kPitchBend)
                {
                    // Scales to the 14-bit range and splits it into two 7-bit bytes, low one
                    // first. The middle, 0.5, gives 8191.5, which rounds to 8192: bytes 0 and 64,
                    // the MIDI centre position.
                    const long bend = std::lround(std::clamp(value, 0.0, 1.0) * 16383.0);
                    msg.mStatus = static_cast<uint8_t>(0xE0 | channel);
                    msg.mData1 = static_cast<uint8_t>(bend & 0x7F);
                    msg.mData2 = static_cast<uint8_t>((bend >> 7) & 0x7F);
                }
                else if (controller == kAfterTouch)
                {
                    msg.mStatus = static_cast<uint8_t>(0xD0 | channel);
                    msg.mData1 = toMidiByte(value, 127);
                }
                else
                {
                    msg.mStatus = static_cast<uint8_t>(0xB0 | channel);
                    msg.mData1 = static_cast<uint8_t>(controller);
                    msg.mData2 = toMidiByte(value, 127);
                }
                mMidiIn.push_back(msg);
            }
        }
    }
}

void PluginComponent::collectEvents(IEventList* events, int numSamples)
{
    if (!events || !mPlugin->GetConfig().plugDoesMidiIn)
        return;
    const int32 count = events->getEventCount();
    // The limit covers the whole list, so messages already added from parameters leave less room
    // for events. Events beyond it are dropped.
    for (int32 i = 0; i < count && mMidiIn.size() < static_cast<size_t>(kMaxMidiInputPerBlock); ++i)
    {
        Event e{};
        if (events->getEvent(i, e) != kResultOk)
            continue;
        IMidiMsg msg;
        msg.mOffset = clampOffset(e.sampleOffset, numSamples);
        switch (e.type)
        {
        case Event::kNoteOnEvent:
            msg.mStatus = static_cast<uint8_t>(0x90 | (e.noteOn.channel & 0x0F));
            msg.mData1 = static_cast<uint8_t>(e.noteOn.pitch & 0x7F);
            // A velocity that rounds to 0 would read as a note off.
            msg.mData2 = std::max<uint8_t>(1, toMidiByte(e.noteOn.velocity, 127));
            break;
        case Event::kNoteOffEvent:
            msg.mStatus = static_cast<uint8_t>(0x80 | (e.noteOff.channel & 0x0F));
            msg.mData1 = static_cast<uint8_t>(e.noteOff.pitch & 0x7F);
            msg.mData2 = toMidiByte(e.noteOff.velocity, 127);
            break;
        case Event::kPolyPressureEvent:
            msg.mStatus = static_cast<uint8_t>(0xA0 | (e.polyPressure.channel & 0x0F));
            msg.mData1 = static_cast<uint8_t>(e.polyPressure.pitch & 0x7F);
            msg.mData2 = toMidiByte(e.polyPressure.pressure, 127);
            break;
        default:
            // This continue belongs to the for loop, not the switch: it skips the push_back below,
            // so an event type without a translation adds no empty message.
            continue;
        }
        mMidiIn.push_back(msg);
    }
}

void PluginComponent::deliverMidi()
{
    // Parameter-borne and event-borne MIDI in frame order; insertion sort keeps equal offsets
    // in arrival order and needs no memory.
    for (size_t i = 1; i < mMidiIn.size(); ++i)
    {
        const IMidiMsg msg = mMidiIn[i];
        size_t j = i;
        // The strict comparison is what keeps equal offsets in order. Parameter messages at 10 and
        // 40 followed by events at 10 and 20 become 10, 10, 20, 40 with the parameter's 10 first,
        // so a controller change takes effect before a note at the same frame.
        while (j > 0 && mMidiIn[j - 1].mOffset > msg.mOffset)
        {
            mMidiIn[j] = mMidiIn[j - 1];
            --j;
        }
        mMidiIn[j] = msg;
    }
    for (const IMidiMsg& msg : mMidiIn)
        mPlugin->HostProcessMidi(msg);
}

template <typename Sample> void PluginComponent::processAudio(ProcessData& data)
{
    // Double samples go straight between host and plug-in. Float samples do so only when
    // mFloatBuffers is set; otherwise they pass through the double scratch buffers.
    constexpr bool kDirect = std::is_same_v<Sample, double>;
    const int numSamples = std::max(0, data.numSamples);
    AudioBusBuffers* inBus = data.numInputs > 0 ? data.inputs : nullptr;
    AudioBusBuffers* outBus = data.numOutputs > 0 ? data.outputs : nullptr;
    Sample** hostIn = inBus ? channelBuffers<Sample>(*inBus) : nullptr;
    Sample** hostOut = outBus ? channelBuffers<Sample>(*outBus) : nullptr;
    // A missing bus or channel array counts as 0 channels, so the loops below test the channel
    // number before they touch hostIn or hostOut.
    const int hostInChannels = hostIn ? std::max(0, inBus->numChannels) : 0;
    const int hostOutChannels = hostOut ? std::max(0, outBus->numChannels) : 0;
    // Marks no output channel as silent, so the host reads the buffers, including those that turn
    // out to hold only zeros.
    if (outBus)
        outBus->silenceFlags = 0;

    int start = 0;
    // The test comes last so that a block of 0 samples still reaches the plug-in once, with 0
    // frames. A block of 40000 frames with 16384 per piece runs as 16384, 16384 and 7232.
    do
    {
        const int frames = std::min(mBufferFrames, numSamples - start);
        if constexpr (!kDirect)
        {
            if (mFloatBuffers)
            {
                for (int c = 0; c < mMaxIn; ++c)
                {
                    // A single channel pointer may be null even within the host's channel count,
                    // so it is tested before start is added.
                    Sample* source = c < hostInChannels && hostIn[c] ? hostIn[c] + start : nullptr;
                    mInputPtrsFloat[c] = source ? source : mSilenceFloat;
                }
                for (int c = 0; c < mMaxOut; ++c)
                {
                    Sample* target =
                        c < hostOutChannels && hostOut[c] ? hostOut[c] + start : nullptr;
                    mOutputPtrsFloat[c] = target ? target : mDiscardFloat;
                }
                mPlugin->HostProcessBlockFloat(mInputPtrsFloat.data(), mOutputPtrsFloat.data(),
                                               frames);
                // Has to advance before the continue, which jumps to the loop's condition and
                // skips the increment at the end of the body.
                start += frames;
                continue;
            }
        }
        for (int c = 0; c < mMaxIn; ++c)
        {
            Sample* source = c < hostInChannels && hostIn[c] ? hostIn[c] + start : nullptr;
            if (!source)
            {
                mInputPtrs[c] = mSilence;
            }
            else if constexpr (kDirect)
            {
                mInputPtrs[c] = source;
            }
            else
            {
                std::copy(source, source + frames, mScratchIn[c]);
                mInputPtrs[c] = mScratchIn[c];
            }
        }
        for (int c = 0; c < mMaxOut; ++c)
        {
            Sample* target = c < hostOutChannels && hostOut[c] ? hostOut[c] + start : nullptr;
            // On the float path the plug-in always writes to scratch, connected or not; the copy
            // after the call picks out the channels the host has.
            if constexpr (kDirect)
                mOutputPtrs[c] = target ? target : mDiscard;
            else
                mOutputPtrs[c] = mScratchOut[c];
        }
        mPlugin->HostProcessBlock(mInputPtrs.data(), mOutputPtrs.data(), frames);
        if constexpr (!kDirect)
        {
            // Stops at the smaller of the two channel counts: scratch exists only for the
            // plug-in's channels, target buffers only for the host's.
            for (int c = 0; c < std::min(mMaxOut, hostOutChannels); ++c)
                if (hostOut[c])
                    std::transform(mScratchOut[c], mScratchOut[c] + frames, hostOut[c] + start,
                                   [](double v) { return static_cast<float>(v); });
        }
        start += frames;
    } while (start < numSamples);

    // Host channels beyond the plug-in's own carry silence.
    for (int c = std::max(mMaxOut, 0); c < hostOutChannels; ++c)
        if (hostOut[c])
            std::fill(hostOut[c], hostOut[c] + numSamples, Sample{0});
}

void PluginComponent::sendMidiOutput(IEventList* events, int numSamples)
{
    mMidiOut.clear();
    mPlugin->HostTakeMidiOutput(mMidiOut); // always, so the plug-in's output is emptied
    if (!events || !mPlugin->GetConfig().plugDoesMidiOut)
        return;
    for (const IMidiMsg& msg : mMidiOut)
    {
        const uint8_t status = msg.mStatus;
        if (status < 0x80 || status >= 0xF0)
            continue; // system messages have no VST 3 event
        const auto channel = static_cast<int16>(status & 0x0F);
        const uint8_t data1 = msg.mData1 & 0x7F;
        const uint8_t data2 = msg.mData2 & 0x7F;
        Event e{};
        e.busIndex = 0;
        e.sampleOffset = clampOffset(msg.mOffset, numSamples);
        // The upper four bits give the message type and the lower four the channel: status 0x93 is
        // type 9, a note on, for channel 3.
        const int kind = status >> 4;
        // A note on with velocity 0 means note off in MIDI, so it fails this test and is sent by
        // the next branch as a note off with velocity 0.
        if (kind == 0x9 && data2 > 0)
        {
            e.type = Event::kNoteOnEvent;
            // The -1 says the note has no id of its own, so the host matches on and off by channel
            // and pitch. The two note records order their fields differently: here tuning precedes
            // velocity, while in NoteOffEvent it comes last.
            e.noteOn = NoteOnEvent{channel, data1, 0.0f, data2 / 127.0f, 0, -1};
        }
        else if (kind == 0x8 || kind == 0x9)
        {
            e.type = Event::kNoteOffEvent;
            e.noteOff = NoteOffEvent{channel, data1, data2 / 127.0f, -1, 0.0f};
        }
        else
        {
            // Messages other than notes leave as legacy controller events. Types without a
            // controller number of their own use special numbers, and value2 is set only for those
            // with a second data byte to carry.
            e.type = Event::kLegacyMIDICCOutEvent;
            LegacyMIDICCOutEvent& cc = e.midiCCOut;
            cc.channel = static_cast<int8>(channel);
            switch (kind)
            {
            case 0xA:
                // The controller number is taken up by the message type, so the key goes into
                // value and its pressure into value2.
                cc.controlNumber = kCtrlPolyPressure;
                cc.value = static_cast<int8>(data1);
                cc.value2 = static_cast<int8>(data2);
                break;
            case 0xB:
                cc.controlNumber = data1;
                cc.value = static_cast<int8>(data2);
                break;
            case 0xC:
                cc.controlNumber = kCtrlProgramChange;
                cc.value = static_cast<int8>(data1);
                break;
            case 0xD:
                cc.controlNumber = kAfterTouch;
                cc.value = static_cast<int8>(data1);
                break;
            default: // 0xE, pitch bend: least significant 7 bits first
                cc.controlNumber = kPitchBend;
                cc.value = static_cast<int8>(data1);
                cc.value2 = static_cast<int8>(data2);
                break;
            }
        }
        events->addEvent(e);
    }
}

} // namespace iplug::vst3
