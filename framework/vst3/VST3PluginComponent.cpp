#include "VST3PluginComponent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <type_traits>

#include "IPlugParameter.h"
#include "IPlugStructs.h"
#include "VST3Strings.h"

namespace iplug::vst3
{

namespace
{
// The largest block processed in one piece; longer host blocks are processed in pieces.
constexpr int kMaxScratchFrames = 16384;
// Saved state larger than this is refused rather than read into memory.
constexpr int64 kMaxStateBytes = 64 * 1024 * 1024;

// Runs body; an exception becomes fallback, so nothing is thrown into the host.
template <typename Body, typename Result>
Result guarded(const char* where, Body&& body, Result fallback)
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

SpeakerArrangement defaultArrangement(int channels)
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

int channelCount(SpeakerArrangement arrangement)
{
    return std::popcount(arrangement);
}

uint8_t toMidiByte(double normalized, int maxValue)
{
    const double clamped = std::clamp(normalized, 0.0, 1.0);
    return static_cast<uint8_t>(std::lround(clamped * maxValue));
}

int clampOffset(int offset, int numSamples)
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
} // namespace

PluginComponent::PluginComponent(std::unique_ptr<IPlugVST3> plugin, FUnknown* factoryContext)
    : mPlugin(std::move(plugin)), mFactoryContext(factoryContext)
{
    if (mFactoryContext)
        mFactoryContext->addRef();
    mMaxIn = mPlugin->MaxNChannels(iplug::kInput);
    mMaxOut = mPlugin->MaxNChannels(iplug::kOutput);
    mInArrangement = defaultArrangement(mMaxIn);
    mOutArrangement = defaultArrangement(mMaxOut);
    mMidiIn.reserve(kMaxMidiInputPerBlock);
    mMidiOut.reserve(kMaxMidiOutputPerBlock);
    mMidiParamValues = std::make_unique<std::atomic<double>[]>(kMidiParamCount);
    for (int i = 0; i < kMidiParamCount; ++i)
        mMidiParamValues[i].store(i % kMidiControllers == kPitchBend ? 0.5 : 0.0);
    prepareBuffers(mPlugin->GetBlockSize());
    mPlugin->SetHostCallbacks(this);
}

PluginComponent::~PluginComponent()
{
    detachRunLoop();
    mPlugin->SetHostCallbacks(nullptr);
    if (mComponentHandler)
        mComponentHandler->release();
    if (mFactoryContext)
        mFactoryContext->release();
}

// --- FUnknown --------------------------------------------------------------------------------

tresult PluginComponent::queryInterface(const TUID interfaceId, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    void* found = nullptr;
    if (FUnknown::iid.matches(interfaceId) || IPluginBase::iid.matches(interfaceId) ||
        IComponent::iid.matches(interfaceId))
        found = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(interfaceId))
        found = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(interfaceId))
        found = static_cast<IEditController*>(this);
    else if (IMidiMapping::iid.matches(interfaceId) && hasMidiParams())
        found = static_cast<IMidiMapping*>(this);
    else if (IProcessContextRequirements::iid.matches(interfaceId))
        found = static_cast<IProcessContextRequirements*>(this);
    else if (Linux::ITimerHandler::iid.matches(interfaceId))
        found = static_cast<Linux::ITimerHandler*>(this);
    if (!found)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = found;
    return kResultOk;
}

uint32 PluginComponent::addRef()
{
    return ++mRefCount;
}

uint32 PluginComponent::release()
{
    const uint32 count = --mRefCount;
    if (count == 0)
        delete this;
    return count;
}

// --- IPluginBase -----------------------------------------------------------------------------

tresult PluginComponent::initialize(FUnknown* context)
{
    // The host may initialize the component and the controller: one object, so the second
    // call finds everything in place.
    return guarded(
        "initialize",
        [&]
        {
            attachRunLoop(context);
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::terminate()
{
    return guarded(
        "terminate",
        [&]
        {
            detachRunLoop();
            if (mComponentHandler)
            {
                mComponentHandler->release();
                mComponentHandler = nullptr;
            }
            return kResultOk;
        },
        kInternalError);
}

// --- IComponent ------------------------------------------------------------------------------

tresult PluginComponent::getControllerClassId(TUID /*classId*/)
{
    return kResultFalse; // no separate controller: this object is the controller
}

tresult PluginComponent::setIoMode(IoMode /*mode*/)
{
    return kResultOk;
}

int PluginComponent::audioBusCount(BusDirection dir) const
{
    return (dir == kInput ? mMaxIn : mMaxOut) > 0 ? 1 : 0;
}

int PluginComponent::eventBusCount(BusDirection dir) const
{
    const Config& config = mPlugin->GetConfig();
    return (dir == kInput ? config.plugDoesMidiIn : config.plugDoesMidiOut) ? 1 : 0;
}

int32 PluginComponent::getBusCount(MediaType type, BusDirection dir)
{
    if (dir != kInput && dir != kOutput)
        return 0;
    if (type == kAudio)
        return audioBusCount(dir);
    if (type == kEvent)
        return eventBusCount(dir);
    return 0;
}

tresult PluginComponent::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    bus = BusInfo{};
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio)
    {
        bus.channelCount = dir == kInput ? mMaxIn : mMaxOut;
        copyUtf16(dir == kInput ? "Input" : "Output", bus.name);
    }
    else
    {
        bus.channelCount = kMidiChannels;
        copyUtf16(dir == kInput ? "MIDI Input" : "MIDI Output", bus.name);
    }
    return kResultOk;
}

tresult PluginComponent::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/)
{
    return kNotImplemented;
}

tresult PluginComponent::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    if (type == kAudio)
    {
        (dir == kInput ? mInBusActive : mOutBusActive) = state != 0;
        updateConnectedChannels();
    }
    return kResultOk;
}

tresult PluginComponent::setActive(TBool state)
{
    return guarded(
        "setActive",
        [&]
        {
            mActive = state != 0;
            idleFromControllerCall();
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::setState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    return guarded(
        "setState",
        [&]
        {
            std::vector<uint8_t> bytes;
            char buffer[4096];
            while (static_cast<int64>(bytes.size()) < kMaxStateBytes)
            {
                int32 got = 0;
                if (state->read(buffer, sizeof(buffer), &got) != kResultOk || got <= 0)
                    break;
                bytes.insert(bytes.end(), buffer, buffer + std::min<int32>(got, sizeof(buffer)));
            }
            IByteChunk chunk;
            chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
            const int result = mPlugin->HostSetState(chunk);
            idleFromControllerCall();
            return result >= 0 ? kResultOk : kResultFalse;
        },
        kInternalError);
}

tresult PluginComponent::getState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    return guarded(
        "getState",
        [&]
        {
            IByteChunk chunk;
            if (!mPlugin->HostGetState(chunk))
                return kResultFalse;
            int32 written = 0;
            if (chunk.Size() > 0 &&
                (state->write(chunk.GetData(), chunk.Size(), &written) != kResultOk ||
                 written != chunk.Size()))
                return kResultFalse;
            idleFromControllerCall();
            return kResultOk;
        },
        kInternalError);
}

// --- IAudioProcessor -------------------------------------------------------------------------

tresult PluginComponent::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                            SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns != audioBusCount(kInput) || numOuts != audioBusCount(kOutput))
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    const SpeakerArrangement in = numIns > 0 ? inputs[0] : SpeakerArr::kEmpty;
    const SpeakerArrangement out = numOuts > 0 ? outputs[0] : SpeakerArr::kEmpty;
    // Fewer channels than the bus has are fine: the plug-in sees them as not connected.
    if (channelCount(in) > std::max(mMaxIn, 0) || channelCount(out) > std::max(mMaxOut, 0))
        return kResultFalse;
    mInArrangement = in;
    mOutArrangement = out;
    updateConnectedChannels();
    return kResultTrue;
}

tresult PluginComponent::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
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
    return static_cast<uint32>(std::max(0, mPlugin->GetLatency()));
}

tresult PluginComponent::setupProcessing(ProcessSetup& setup)
{
    if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0.0) ||
        canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kInvalidArgument;
    if (mActive)
        return kResultFalse; // buffers may only change while the processor is inactive
    return guarded(
        "setupProcessing",
        [&]
        {
            mPlugin->HostSetProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
            prepareBuffers(setup.maxSamplesPerBlock);
            return kResultOk;
        },
        kInternalError);
}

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
    return guarded(
        "process",
        [&]
        {
            const int numSamples = std::max(0, data.numSamples);
            mMidiIn.clear();
            applyParameterChanges(data.inputParameterChanges, numSamples);
            collectEvents(data.inputEvents, numSamples);
            deliverMidi();
            if (data.symbolicSampleSize == kSample32)
                processAudio<float>(data);
            else
                processAudio<double>(data);
            sendMidiOutput(data.outputEvents, numSamples);
            return kResultOk;
        },
        kInternalError);
}

void PluginComponent::prepareBuffers(int maxBlockSize)
{
    mBufferFrames = std::clamp(maxBlockSize, 1, kMaxScratchFrames);
    const int inSlots = std::max(mMaxIn, 0);
    const int outSlots = std::max(mMaxOut, 0);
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
    mSilence = next;
    mDiscard = next + mBufferFrames;
    // The plug-in always gets one pointer per channel, and at least one; with no inputs at
    // all, the first input is null.
    mInputPtrs.assign(std::max(inSlots, 1), nullptr);
    mOutputPtrs.assign(std::max(outSlots, 1), nullptr);
}

void PluginComponent::updateConnectedChannels()
{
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
    const int nParams = mPlugin->NParams();
    for (int32 q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        if (id < static_cast<ParamID>(nParams))
        {
            // The block runs with the value the host reaches by its end.
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(points - 1, offset, value) == kResultOk)
                mPlugin->HostSetParameterFromProcessor(static_cast<int>(id),
                                                       std::clamp(value, 0.0, 1.0));
        }
        else if (isMidiParam(id))
        {
            const int index = static_cast<int>(id - kMidiParamBase);
            const auto channel = static_cast<uint8_t>(index / kMidiControllers);
            const int controller = index % kMidiControllers;
            for (int32 p = 0; p < points; ++p)
            {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) != kResultOk)
                    continue;
                mMidiParamValues[index].store(value);
                if (mMidiIn.size() >= static_cast<size_t>(kMaxMidiInputPerBlock))
                    continue;
                IMidiMsg msg;
                msg.mOffset = clampOffset(offset, numSamples);
                if (controller == kPitchBend)
                {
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
    constexpr bool kDirect = std::is_same_v<Sample, double>;
    const int numSamples = std::max(0, data.numSamples);
    AudioBusBuffers* inBus = data.numInputs > 0 ? data.inputs : nullptr;
    AudioBusBuffers* outBus = data.numOutputs > 0 ? data.outputs : nullptr;
    Sample** hostIn = inBus ? channelBuffers<Sample>(*inBus) : nullptr;
    Sample** hostOut = outBus ? channelBuffers<Sample>(*outBus) : nullptr;
    const int hostInChannels = hostIn ? std::max(0, inBus->numChannels) : 0;
    const int hostOutChannels = hostOut ? std::max(0, outBus->numChannels) : 0;
    if (outBus)
        outBus->silenceFlags = 0;

    int start = 0;
    do
    {
        const int frames = std::min(mBufferFrames, numSamples - start);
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
            if constexpr (kDirect)
                mOutputPtrs[c] = target ? target : mDiscard;
            else
                mOutputPtrs[c] = mScratchOut[c];
        }
        mPlugin->HostProcessBlock(mInputPtrs.data(), mOutputPtrs.data(), frames);
        if constexpr (!kDirect)
        {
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
        const int kind = status >> 4;
        if (kind == 0x9 && data2 > 0)
        {
            e.type = Event::kNoteOnEvent;
            e.noteOn = NoteOnEvent{channel, data1, 0.0f, data2 / 127.0f, 0, -1};
        }
        else if (kind == 0x8 || kind == 0x9)
        {
            e.type = Event::kNoteOffEvent;
            e.noteOff = NoteOffEvent{channel, data1, data2 / 127.0f, -1, 0.0f};
        }
        else
        {
            e.type = Event::kLegacyMIDICCOutEvent;
            LegacyMIDICCOutEvent& cc = e.midiCCOut;
            cc.channel = static_cast<int8>(channel);
            switch (kind)
            {
            case 0xA:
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

// --- IEditController -------------------------------------------------------------------------

tresult PluginComponent::setComponentState(IBStream* /*state*/)
{
    return kResultOk; // the component's setState already applied it: one object
}

int32 PluginComponent::getParameterCount()
{
    return mPlugin->NParams() + (hasMidiParams() ? kMidiParamCount : 0);
}

tresult PluginComponent::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kInvalidArgument;
    return guarded(
        "getParameterInfo",
        [&]
        {
            info = ParameterInfo{};
            info.unitId = kRootUnitId;
            const int nParams = mPlugin->NParams();
            if (paramIndex < nParams)
            {
                const IParam& param = *mPlugin->GetParam(paramIndex);
                info.id = static_cast<ParamID>(paramIndex);
                copyUtf16(param.GetName(), info.title);
                copyUtf16(param.GetName(), info.shortTitle);
                copyUtf16(param.GetLabel(), info.units);
                info.stepCount = std::max(0, param.GetStepCount());
                info.defaultNormalizedValue = param.GetDefault(true);
                info.flags =
                    param.GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
                return kResultOk;
            }
            const int index = paramIndex - nParams;
            const int channel = index / kMidiControllers;
            const int controller = index % kMidiControllers;
            info.id = kMidiParamBase + static_cast<ParamID>(index);
            std::string title = "MIDI CC " + std::to_string(channel + 1) + "|";
            if (controller == kPitchBend)
                title += "Pitch Bend";
            else if (controller == kAfterTouch)
                title += "Channel Pressure";
            else
                title += std::to_string(controller);
            copyUtf16(title, info.title);
            copyUtf16(title, info.shortTitle);
            info.stepCount = controller == kPitchBend ? 16383 : 127;
            info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
            info.flags = ParameterInfo::kIsHidden;
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                               String128 string)
{
    if (!string)
        return kInvalidArgument;
    return guarded(
        "getParamStringByValue",
        [&]
        {
            idleFromControllerCall();
            std::string text;
            if (id < static_cast<ParamID>(mPlugin->NParams()))
            {
                const IParam& param = *mPlugin->GetParam(static_cast<int>(id));
                param.GetDisplay(param.FromNormalized(valueNormalized), text);
            }
            else if (isMidiParam(id))
            {
                text = std::to_string(std::lround(normalizedParamToPlain(id, valueNormalized)));
            }
            else
            {
                return kInvalidArgument;
            }
            copyUtf16(text, string, 128);
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::getParamValueByString(ParamID id, TChar* string,
                                               ParamValue& valueNormalized)
{
    if (!string || (id >= static_cast<ParamID>(mPlugin->NParams()) && !isMidiParam(id)))
        return kInvalidArgument;
    return guarded(
        "getParamValueByString",
        [&]
        {
            const std::string text = toUtf8(string);
            char* end = nullptr;
            const double plain = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || !std::isfinite(plain))
                return kResultFalse;
            valueNormalized = plainParamToNormalized(id, plain);
            return kResultOk;
        },
        kInternalError);
}

ParamValue PluginComponent::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    if (id < static_cast<ParamID>(mPlugin->NParams()))
        return mPlugin->GetParam(static_cast<int>(id))->FromNormalized(valueNormalized);
    if (isMidiParam(id))
    {
        const int controller = static_cast<int>(id - kMidiParamBase) % kMidiControllers;
        return std::clamp(valueNormalized, 0.0, 1.0) * (controller == kPitchBend ? 16383 : 127);
    }
    return valueNormalized;
}

ParamValue PluginComponent::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    if (id < static_cast<ParamID>(mPlugin->NParams()))
    {
        const IParam& param = *mPlugin->GetParam(static_cast<int>(id));
        return param.ToNormalized(param.Constrain(plainValue));
    }
    if (isMidiParam(id))
    {
        const int controller = static_cast<int>(id - kMidiParamBase) % kMidiControllers;
        return std::clamp(plainValue / (controller == kPitchBend ? 16383.0 : 127.0), 0.0, 1.0);
    }
    return plainValue;
}

ParamValue PluginComponent::getParamNormalized(ParamID id)
{
    guarded(
        "idle",
        [&]
        {
            idleFromControllerCall();
            return 0;
        },
        0);
    if (id < static_cast<ParamID>(mPlugin->NParams()))
        return mPlugin->GetParam(static_cast<int>(id))->GetNormalized();
    if (isMidiParam(id))
        return mMidiParamValues[id - kMidiParamBase].load();
    return 0.0;
}

tresult PluginComponent::setParamNormalized(ParamID id, ParamValue value)
{
    return guarded(
        "setParamNormalized",
        [&]
        {
            const double normalized = std::clamp(value, 0.0, 1.0);
            tresult result = kResultOk;
            if (id < static_cast<ParamID>(mPlugin->NParams()))
                mPlugin->HostSetParameterFromController(static_cast<int>(id), normalized);
            else if (isMidiParam(id))
                mMidiParamValues[id - kMidiParamBase].store(normalized);
            else
                result = kInvalidArgument;
            idleFromControllerCall();
            return result;
        },
        kInternalError);
}

tresult PluginComponent::setComponentHandler(IComponentHandler* handler)
{
    if (handler == mComponentHandler)
        return kResultOk;
    if (handler)
        handler->addRef();
    if (mComponentHandler)
        mComponentHandler->release();
    mComponentHandler = handler;
    return kResultOk;
}

IPlugView* PluginComponent::createView(FIDString /*name*/)
{
    // The editor view is not offered yet: hosts fall back to their generic parameter view.
    return nullptr;
}

// --- IMidiMapping ----------------------------------------------------------------------------

tresult PluginComponent::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                     CtrlNumber midiControllerNumber, ParamID& id)
{
    if (!hasMidiParams() || busIndex != 0 || channel < 0 || channel >= kMidiChannels ||
        midiControllerNumber < 0 || midiControllerNumber >= kMidiControllers)
        return kResultFalse;
    id = kMidiParamBase + static_cast<ParamID>(channel * kMidiControllers + midiControllerNumber);
    return kResultTrue;
}

// --- Editor changes to the host --------------------------------------------------------------

void PluginComponent::BeginInformHostOfParamChange(int paramIdx)
{
    if (mComponentHandler)
        mComponentHandler->beginEdit(static_cast<ParamID>(paramIdx));
}

void PluginComponent::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
    if (mComponentHandler)
        mComponentHandler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
}

void PluginComponent::EndInformHostOfParamChange(int paramIdx)
{
    if (mComponentHandler)
        mComponentHandler->endEdit(static_cast<ParamID>(paramIdx));
}

// --- Idle pump -------------------------------------------------------------------------------

void PluginComponent::attachRunLoop(FUnknown* context)
{
    if (mRunLoop)
        return;
    for (FUnknown* source : {context, mFactoryContext})
    {
        void* found = nullptr;
        if (!source || source->queryInterface(Linux::IRunLoop::iid.bytes, &found) != kResultOk ||
            !found)
            continue;
        auto* runLoop = static_cast<Linux::IRunLoop*>(found);
        if (runLoop->registerTimer(static_cast<Linux::ITimerHandler*>(this), kIdleIntervalMs) ==
            kResultOk)
        {
            mRunLoop = runLoop;
            return;
        }
        runLoop->release();
    }
}

void PluginComponent::detachRunLoop()
{
    if (!mRunLoop)
        return;
    Linux::IRunLoop* runLoop = mRunLoop;
    mRunLoop = nullptr;
    runLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
    runLoop->release();
}

void PluginComponent::onTimer()
{
    guarded(
        "onTimer",
        [&]
        {
            runIdle();
            return 0;
        },
        0);
}

void PluginComponent::idleFromControllerCall()
{
    if (mRunLoop)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - mLastIdle < std::chrono::milliseconds(kIdleIntervalMs))
        return;
    mLastIdle = now;
    runIdle();
}

void PluginComponent::runIdle()
{
    if (mInIdle)
        return; // OnIdle may call back into the host, which may call us again
    mInIdle = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{mInIdle};
    mPlugin->HostIdle();
}

} // namespace iplug::vst3
