/*
 * Presents one plug-in to the host as component, audio processor and edit controller in a single
 * object, and handles its lifetime, buses and saved state. queryInterface hands out the different
 * interfaces, which share one reference count. initialize attaches the host's run loop and
 * terminate undoes this; the destructor repeats the clean-up for a host that skips terminate.
 * Calls that change shared state take MainSideLock, and where the plug-in or the streams are
 * involved, guarded turns exceptions into a result code.
 */
#include "VST3PluginComponent.h"

#include <cstdlib>
#include <string>

#include "IPlugStructs.h"
#include "VST3PluginShared.h"
#include "VST3Strings.h"

namespace iplug::vst3
{

using namespace detail;

PluginComponent::PluginComponent(std::unique_ptr<IPlugVST3> plugin, FUnknown* factoryContext)
    : mPlugin(std::move(plugin)), mFactoryContext(factoryContext),
      mFallbackIdle(std::chrono::milliseconds(kIdleIntervalMs), [this] { idleFromOwnThread(); })
{
    if (mFactoryContext)
        mFactoryContext->addRef();
    mMaxIn = mPlugin->MaxNChannels(iplug::kInput);
    mMaxOut = mPlugin->MaxNChannels(iplug::kOutput);
    mInArrangement = defaultArrangement(mMaxIn);
    mOutArrangement = defaultArrangement(mMaxOut);
    // Reserved up front so that collecting up to these numbers of messages in a block needs no
    // allocation.
    mMidiIn.reserve(kMaxMidiInputPerBlock);
    mMidiOut.reserve(kMaxMidiOutputPerBlock);
    mMidiParamValues = std::make_unique<std::atomic<double>[]>(kMidiParamCount);
    mPresetCount = std::max(0, mPlugin->NPresets());
    // The values lie in runs of kMidiControllers, so the remainder is the controller. Pitch bend
    // rests in the middle of its normalized range, hence 0.5; the others start at 0.
    for (int i = 0; i < kMidiParamCount; ++i)
        mMidiParamValues[i].store(i % kMidiControllers == kPitchBend ? 0.5 : 0.0);
    prepareBuffers(mPlugin->GetBlockSize());
    // Comes last because the plug-in may call back from here on and must find the buffers and
    // values set up.
    mPlugin->SetHostCallbacks(this);
}

PluginComponent::~PluginComponent()
{
    // The idle thread goes first, since its tick runs on this object. The plug-in loses its
    // callbacks before the handler is released, so it can no longer reach the handler through
    // them.
    mFallbackIdle.stop();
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
    // Each interface is a different base at its own address, so every branch casts to that base
    // before storing the untyped pointer. Storing this directly would give the host the wrong
    // virtual table.
    void* found = nullptr;
    // FUnknown is reachable through several bases; it is answered with the IComponent one each
    // time, because hosts compare FUnknown pointers to tell whether two interfaces belong to one
    // object. MIDI mapping and unit information are offered just when the plug-in has MIDI
    // parameters or presets.
    if (FUnknown::iid.matches(interfaceId) || IPluginBase::iid.matches(interfaceId) ||
        IComponent::iid.matches(interfaceId))
        found = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(interfaceId))
        found = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(interfaceId))
        found = static_cast<IEditController*>(this);
    else if (IMidiMapping::iid.matches(interfaceId) && hasMidiParams())
        found = static_cast<IMidiMapping*>(this);
    else if (IUnitInfo::iid.matches(interfaceId) && hasPresets())
        found = static_cast<IUnitInfo*>(this);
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

// The count covers all interfaces together: the last release through whichever pointer deletes the
// object.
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
    MainSideLock lock(*this);
    return guarded(
        "initialize",
        [&]
        {
            attachRunLoop(context);
            // Each change of mInitialized, here and in terminate, is followed by
            // updateFallbackIdle so that the fallback timer is reconsidered.
            mInitialized = true;
            updateFallbackIdle();
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::terminate()
{
    // Joined before the lock is taken: its last tick may be waiting for the lock.
    mFallbackIdle.stop();
    MainSideLock lock(*this);
    return guarded(
        "terminate",
        [&]
        {
            mInitialized = false;
            updateFallbackIdle();
            detachRunLoop();
            // Cleared after the release so that neither a second terminate nor the destructor
            // releases the handler again.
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
    // The channels of a direction form one bus: a maximum of 2 or of 8 gives one bus, 0 gives
    // none.
    return (dir == kInput ? mMaxIn : mMaxOut) > 0 ? 1 : 0;
}

int PluginComponent::eventBusCount(BusDirection dir) const
{
    const Config& config = mPlugin->GetConfig();
    return (dir == kInput ? config.plugDoesMidiIn : config.plugDoesMidiOut) ? 1 : 0;
}

int32 PluginComponent::getBusCount(MediaType type, BusDirection dir)
{
    // Checked first because the two helpers take whatever is not kInput for output, so a stray
    // direction would be counted as an output bus.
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
    // This also rejects unknown types and directions: their count is 0, so no index passes. After
    // it, a type other than kAudio must be kEvent, which the branches below rely on.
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
        // For an event bus this is the number of MIDI channels, unrelated to the audio channels.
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
    // Event buses accept the call, but their state is not recorded. For audio, the flag and the
    // connected channels change under one lock so that they stay in step.
    if (type == kAudio)
    {
        MainSideLock lock(*this);
        (dir == kInput ? mInBusActive : mOutBusActive) = state != 0;
        updateConnectedChannels();
    }
    return kResultOk;
}

tresult PluginComponent::setActive(TBool state)
{
    MainSideLock lock(*this);
    return guarded(
        "setActive",
        [&]
        {
            mActive = state != 0;
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::setState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "setState",
        [&]
        {
            std::vector<uint8_t> bytes;
            char buffer[4096];
            // The stream is read until it delivers nothing more, as its length is not known
            // beforehand: 10000 bytes arrive as 4096, 4096 and 1808. The size limit keeps an
            // endless stream from filling memory, and clamping got keeps the copy inside buffer
            // whatever count the stream reports.
            while (static_cast<int64>(bytes.size()) < kMaxStateBytes)
            {
                int32 got = 0;
                if (state->read(buffer, sizeof(buffer), &got) != kResultOk || got <= 0)
                    break;
                bytes.insert(bytes.end(), buffer, buffer + std::min<int32>(got, sizeof(buffer)));
            }
            IByteChunk chunk;
            chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
            // A preset chosen before the state arrived would otherwise land on top of it.
            mPendingProgram.store(-1);
            const int result = mPlugin->HostSetState(chunk);
            // A negative result is the plug-in's refusal of the state; zero and above count as
            // success.
            return result >= 0 ? kResultOk : kResultFalse;
        },
        kInternalError);
}

tresult PluginComponent::getState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "getState",
        [&]
        {
            IByteChunk chunk;
            if (!mPlugin->HostGetState(chunk))
                return kResultFalse;
            int32 written = 0;
            // An empty chunk succeeds without a write. A short write is a failure even if the
            // stream reports success, because a truncated state could not be restored in full.
            if (chunk.Size() > 0 &&
                (state->write(chunk.GetData(), chunk.Size(), &written) != kResultOk ||
                 written != chunk.Size()))
                return kResultFalse;
            return kResultOk;
        },
        kInternalError);
}

} // namespace iplug::vst3
