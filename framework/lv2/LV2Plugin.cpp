// One instance's life: host features, the check of the installed description, saved state,
// and the idle pump.
#include "LV2Plugin.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include "IPlugLog.h"
#include "IPlugParameter.h"
#include "LV2Shared.h"

namespace iplug::lv2
{

using namespace detail;

namespace
{

// The host's largest block from its options, 0 when it names none.
int maxBlockFromOptions(const LV2_Options_Option* options, LV2_URID_Map* map)
{
    // Without the host's map the option keys cannot be told apart, which counts as no size named.
    if (!options || !map)
        return 0;
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    // The array ends at the entry with key 0 and a null value. An entry of another type or size is
    // passed over, so its value is not misread as an int32.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == maxLength && o->type == atomInt && o->size == sizeof(int32_t) && o->value)
            return *static_cast<const int32_t*>(o->value);
    return 0;
}

// A missing file and an empty one both give an empty text, which checkDescription takes as nothing
// to compare. Binary mode keeps the bytes as they are for an exact comparison.
std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// --- The instance's own URID map -------------------------------------------------------------

PluginInstance::OwnUridMap::OwnUridMap()
{
    // The callback finds its list through this address, so the map must stay where it was
    // constructed for as long as the feature is in use.
    feature.handle = this;
    feature.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        // An id is the URI's position plus 1, since 0 is no valid URID. The first URI gets 1, the
        // second 2, and asking for the first again gives 1. Entries are never removed, so ids stay
        // stable for the instance's life.
        auto& known = static_cast<OwnUridMap*>(handle)->uris;
        for (size_t i = 0; i < known.size(); ++i)
            if (known[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        known.emplace_back(uri);
        return static_cast<LV2_URID>(known.size());
    };
}

// --- Main-side lock ----------------------------------------------------------------------------

PluginInstance::MainSideLock::MainSideLock(const PluginInstance& instance)
    : mPlugin(*instance.mPlugin), mLock(instance.mMainSide), mPrevious(mPlugin.HostMainSideThread())
{
    // Names the calling thread as the main side for as long as the lock is held, whichever thread
    // the host or the idle timer uses.
    mPlugin.HostSetMainSideThread(std::this_thread::get_id());
}

PluginInstance::MainSideLock::~MainSideLock()
{
    // The mutex is recursive, so locks can nest on one thread; putting back the previous id keeps
    // the outer lock's setting intact.
    mPlugin.HostSetMainSideThread(mPrevious); // then the lock is released
}

// --- Life --------------------------------------------------------------------------------------

PluginInstance* PluginInstance::Create(const Description& description, double sampleRate,
                                       const char* bundlePath, const LV2_Feature* const* features)
{
    // Written as a negation so that NaN is refused as well; infinity is caught by the second test.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
    {
        Log() << "LV2: the host gave " << description.name << " no usable sample rate";
        return nullptr;
    }
    return guarded(
        "instantiate",
        [&]() -> PluginInstance*
        {
            InstanceInfo info;
            info.sampleRate = sampleRate;
            // A description without a factory is treated like a factory that returned nothing: no
            // instance.
            auto plugin = description.create ? description.create(info) : nullptr;
            if (!plugin)
                return nullptr;
            // Creation has two phases: the constructor sets up what depends on the plug-in alone,
            // readFeatures what depends on the host. If the second fails, the delete runs the full
            // destructor.
            auto* instance = new PluginInstance(description, std::move(plugin), sampleRate,
                                                bundlePath ? bundlePath : "");
            if (!instance->readFeatures(features))
            {
                delete instance;
                return nullptr;
            }
            return instance;
        },
        static_cast<PluginInstance*>(nullptr));
}

PluginInstance::PluginInstance(const Description& description, std::unique_ptr<IPlugVST3> plugin,
                               double sampleRate, const std::string& bundlePath)
    : mDescription(description), mPlugin(std::move(plugin)), mBundlePath(bundlePath),
      mFallbackIdle(std::chrono::milliseconds(kIdleIntervalMs), [this] { idleFromOwnThread(); })
{
    // The layout comes from the plug-in's own configuration and sizes every vector below, so it
    // has to be made first.
    mLayout = MakePortLayout(*mPlugin);
    // Null until the host connects the port; the audio inputs and outputs share this one list.
    mAudio.assign(static_cast<size_t>(mLayout.audioIn + mLayout.audioOut), nullptr);
    mControls.assign(static_cast<size_t>(mLayout.params), nullptr);
    // NaN equals no value, not even itself, so no control value can pass for one already seen or
    // written.
    mLastControl.assign(static_cast<size_t>(mLayout.params), std::nanf(""));
    mLastWritten.assign(static_cast<size_t>(mLayout.params), std::nanf(""));
    // Reserved now, so that adding up to this many messages does not allocate.
    mMidiOut.reserve(kMaxMidiOutputPerBlock);
    mSampleRate = sampleRate;
    // Last, so that the layout and the lists exist before the plug-in can call back.
    mPlugin->SetHostCallbacks(this);
}

// Takes things down in order: the idle thread, an open editor, then the plug-in's way back to this
// object. The members, the plug-in among them, are destroyed after that.
PluginInstance::~PluginInstance()
{
    // Joined before the lock is taken: its last tick may be waiting for the lock.
    mFallbackIdle.stop();
    MainSideLock lock(*this);
    if (mEditorOpen)
        closeEditor();
    // The plug-in outlives this body, so it must not keep a pointer to an instance that is being
    // destroyed.
    mPlugin->SetHostCallbacks(nullptr);
}

// Completes the instance from what the host offers: the URID map first, as everything after it
// needs ids, then the block size, the plug-in's setup, the check of the installed file and the
// idle source.
bool PluginInstance::readFeatures(const LV2_Feature* const* features)
{
    mMap = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    // A host without a map carries audio and controls only (it can write no atoms); the
    // instance's own map keeps its event and state code the same.
    if (!mMap)
        mMap = &mOwnMap.feature;
    // Null when the host has no worker; updateFallbackIdle then uses the instance's own thread.
    mSchedule = static_cast<LV2_Worker_Schedule*>(
        const_cast<void*>(findFeature(features, LV2_WORKER__schedule)));
    auto map = [&](const char* uri) { return mMap->map(mMap->handle, uri); };
    mUrids.atomChunk = map(LV2_ATOM__Chunk);
    mUrids.atomSequence = map(LV2_ATOM__Sequence);
    mUrids.atomBlank = map(LV2_ATOM__Blank);
    mUrids.atomObject = map(LV2_ATOM__Object);
    mUrids.atomFloat = map(LV2_ATOM__Float);
    mUrids.atomDouble = map(LV2_ATOM__Double);
    mUrids.atomInt = map(LV2_ATOM__Int);
    mUrids.atomLong = map(LV2_ATOM__Long);
    mUrids.midiEvent = map(LV2_MIDI__MidiEvent);
    // The key under which the state is saved, such as "urn:a#state" for a plug-in with the URI
    // "urn:a". Another key would make restoreState find nothing in sessions saved before.
    mUrids.state = map((mDescription.uri + "#state").c_str());
    mUrids.timePosition = map(LV2_TIME__Position);
    mUrids.timeBeatsPerMinute = map(LV2_TIME__beatsPerMinute);
    mUrids.timeSpeed = map(LV2_TIME__speed);
    mUrids.timeBar = map(LV2_TIME__bar);
    mUrids.timeBarBeat = map(LV2_TIME__barBeat);
    mUrids.timeBeatsPerBar = map(LV2_TIME__beatsPerBar);
    mUrids.timeBeatUnit = map(LV2_TIME__beatUnit);
    mUrids.timeFrame = map(LV2_TIME__frame);

    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    // 0 or a negative size from the host is replaced by the assumed one, and the clamp then limits
    // either to kMaxScratchFrames. The plug-in and the buffers get the same result.
    int maxBlock = maxBlockFromOptions(options, mMap);
    if (maxBlock <= 0)
        maxBlock = kAssumedMaxBlock;
    maxBlock = std::clamp(maxBlock, 1, kMaxScratchFrames);

    // Taken before the plug-in is set up and held to the end, so the first tick of the fallback
    // thread waits until everything is ready.
    MainSideLock lock(*this);
    mPlugin->HostSetChannelsConnected(kInput, mLayout.audioIn);
    mPlugin->HostSetChannelsConnected(kOutput, mLayout.audioOut);
    mPlugin->HostSetProcessing(mSampleRate, maxBlock);
    prepareBuffers(maxBlock);
    // Only after the channels are connected and processing is set, so the text is compared with
    // the plug-in as it will run.
    checkDescription();
    updateFallbackIdle();
    return true;
}

// Only logs a difference; the instance is used in either case. It does nothing when the host gave
// no bundle path.
void PluginInstance::checkDescription() const
{
    if (mBundlePath.empty())
        return;
    // A separator is added only if the path lacks one: "/x/Name.lv2" and "/x/Name.lv2/" both lead
    // to "/x/Name.lv2/Name.ttl".
    const std::string path = (mBundlePath.back() == '/' ? mBundlePath : mBundlePath + "/") +
                             TurtleFileName(mDescription);
    const std::string installed = readSmallFile(path);
    if (installed.empty())
        return; // a bundle made by hand, or one whose files the host read from elsewhere
    // An exact comparison of the text, so a changed range or name counts just as much as a changed
    // port.
    if (installed == WritePluginTurtle(mDescription, *mPlugin))
        return;
    Log() << "LV2: " << path << " no longer describes " << mDescription.name
          << " as it is now (its channels or parameters changed since it was installed); the "
             "host connects the ports that file names, and ports the product lost or gained "
             "are left unused until the file is written anew"
          << (mDescription.refreshHint.empty() ? "" : " (" + mDescription.refreshHint + ")");
}

void PluginInstance::activate()
{
    // Requested before the instance is marked active, so whoever sees it active can also see the
    // request.
    mResyncControls.store(true);
    mActive.store(true);
}

void PluginInstance::deactivate()
{
    mActive.store(false);
}

// --- State -------------------------------------------------------------------------------------

LV2_State_Status PluginInstance::saveState(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (!store)
        return LV2_STATE_ERR_UNKNOWN;
    // Held while the state is read and while the host stores it, so idle work cannot run in
    // between.
    MainSideLock lock(*this);
    return guarded(
        "save",
        [&]
        {
            IByteChunk chunk;
            if (!mPlugin->HostGetState(chunk))
                return LV2_STATE_ERR_UNKNOWN;
            // The flags say that the bytes hold no pointers and can be read on another machine.
            // The type is the one restoreState insists on.
            return store(handle, mUrids.state, chunk.GetData(), static_cast<size_t>(chunk.Size()),
                         mUrids.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        },
        LV2_STATE_ERR_UNKNOWN);
}

LV2_State_Status PluginInstance::restoreState(LV2_State_Retrieve_Function retrieve,
                                              LV2_State_Handle handle)
{
    if (!retrieve)
        return LV2_STATE_ERR_UNKNOWN;
    MainSideLock lock(*this);
    return guarded(
        "restore",
        [&]
        {
            size_t size = 0;
            uint32_t type = 0;
            uint32_t flags = 0;
            const void* data = retrieve(handle, mUrids.state, &size, &type, &flags);
            if (!data)
                return LV2_STATE_ERR_NO_PROPERTY; // saved without state of ours: ports only
            // The size is limited before the cast to int below, which could not hold every size_t.
            if (type != mUrids.atomChunk || size > kMaxStateBytes)
            {
                Log() << "LV2: the saved state of " << mDescription.name << " (" << size
                      << " bytes) is not one it can read; nothing was changed";
                return LV2_STATE_ERR_BAD_TYPE;
            }
            IByteChunk chunk;
            chunk.PutBytes(data, static_cast<int>(size));
            const int read = mPlugin->HostSetState(chunk);
            // The host's port values stay what the instance plays with: they are the host's
            // to save and restore.
            mResyncControls.store(true);
            // A negative result means the plug-in refused the bytes. The controls are read again
            // in that case too, as the request above comes first.
            if (read < 0)
            {
                Log() << "LV2: the saved state of " << mDescription.name
                      << " was refused; nothing was changed";
                return LV2_STATE_ERR_UNKNOWN;
            }
            return LV2_STATE_SUCCESS;
        },
        LV2_STATE_ERR_UNKNOWN);
}

// --- Idle pump ---------------------------------------------------------------------------------

void PluginInstance::updateFallbackIdle()
{
    // Idle ticks have one source at a time: the open editor, else the host's worker, else our own
    // thread. With the editor closed and no worker the thread runs; opening an editor pauses it.
    const bool needed = !mEditorOpen && !mSchedule;
    // Paused rather than stopped, so it can be resumed whenever the editor closes; stopping is
    // left to the destructor.
    mFallbackIdle.setPaused(!needed);
    if (needed)
        mFallbackIdle.start();
}

void PluginInstance::runIdle()
{
    // The recursive lock lets the same thread in a second time, so only this flag keeps OnIdle
    // from being entered within itself.
    if (mInIdle)
        return; // OnIdle may call back into the host, which may call us again
    mInIdle = true;
    // Clears the flag on leaving, also when HostIdle throws; a flag left set would end all later
    // idle work.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{mInIdle};
    mPlugin->HostIdle();
}

void PluginInstance::idleFromOwnThread()
{
    MainSideLock lock(*this);
    // Tested under the lock, since an editor may have opened while this tick was waiting for it.
    if (mEditorOpen)
        return; // the editor's idle calls have taken over
    guarded(
        "idle",
        [&]
        {
            runIdle();
            return 0;
        },
        0);
}

LV2_Worker_Status PluginInstance::work()
{
    // Hosts may run the worker on the audio thread while they render offline: never wait
    // there for the editor's side; the next tick comes soon.
    std::unique_lock<std::recursive_mutex> attempt(mMainSide, std::try_to_lock);
    // mEditorOpen is read only once the lock is held. If the lock is taken or an editor is open,
    // this tick is skipped, which still counts as success.
    if (attempt.owns_lock() && !mEditorOpen)
    {
        // Locks the recursive mutex a second time on the same thread, so it cannot wait; it is
        // needed to name this thread as the main side.
        MainSideLock lock(*this);
        guarded(
            "work",
            [&]
            {
                runIdle();
                return 0;
            },
            0);
    }
    // Cleared on the skipped path too, so a missed tick does not leave the request marked as
    // pending.
    mWorkPending.store(false);
    return LV2_WORKER_SUCCESS;
}

// work sends no responses, so there is nothing to take over here.
LV2_Worker_Status PluginInstance::workResponse()
{
    return LV2_WORKER_SUCCESS;
}

} // namespace iplug::lv2
