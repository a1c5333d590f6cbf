#pragma once
// The LV2 face of one plug-in instance, wrapping an iplug::IPlugVST3 and driving it through
// its Host... calls, as the VST 3 binding does.
//
// Threads: connectPort, run and the worker's response are the audio side and take no lock.
// Everything else (state, the worker's work, the idle pump, the editor) reaches the plug-in
// under one main-side lock (MainSideLock). The idle pump runs from the editor's idle calls
// while an editor is open, otherwise from the host's worker when the host offers one (one
// tick every kIdleIntervalMs of processed audio), otherwise on a thread of its own.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "FallbackIdle.h"
#include "IPlugVST3.h"
#include "LV2Description.h"
#include "LV2Ports.h"

namespace iplug::lv2
{

inline constexpr int kIdleIntervalMs = 20;

// What the open editor offers the instance; each is called on the editor's thread only.
struct EditorHooks
{
    // The page moved a parameter: the host's control port takes the value (plain units).
    std::function<void(uint32_t port, float value)> writePort;
    // A gesture on a port began (true) or ended (false); empty when the host offers none.
    std::function<void(uint32_t port, bool grabbed)> touch;
    // Asks the host to resize the editor; false when it cannot.
    std::function<bool(int width, int height)> resize;
};

class PluginInstance final : private IHostCallbacks
{
public:
    // [instantiation] Null when the host lacks a required feature or the plug-in cannot be
    // made; the reason is logged.
    static PluginInstance* Create(const Description& description, double sampleRate,
                                  const char* bundlePath, const LV2_Feature* const* features);
    ~PluginInstance() override;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    IPlugVST3& plugin() { return *mPlugin; }
    const PortLayout& layout() const { return mLayout; }

    // Held by every main-side call into the plug-in and around each idle pump; recursive.
    class MainSideLock
    {
    public:
        explicit MainSideLock(const PluginInstance& instance);
        ~MainSideLock();
        MainSideLock(const MainSideLock&) = delete;
        MainSideLock& operator=(const MainSideLock&) = delete;

    private:
        IPlugVST3& mPlugin;
        std::unique_lock<std::recursive_mutex> mLock;
        std::thread::id mPrevious;
    };

    // --- Host calls (the LV2 descriptor's) ------------------------------------------------
    // [audio-thread class] A port beyond the layout is ignored.
    void connectPort(uint32_t port, void* data);
    // [instantiation class]
    void activate();
    void deactivate();
    // [audio-thread] Never waits, never allocates.
    void run(uint32_t nFrames);

    // [main-thread] LV2 state: the saved chunk beyond the port values.
    LV2_State_Status saveState(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restoreState(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // [worker thread] One tick of the idle pump, scheduled by run.
    LV2_Worker_Status work();
    // [audio-thread]
    LV2_Worker_Status workResponse();

    // --- The editor's side ([ui-thread], the host's UI thread) ------------------------------
    // Opens the plug-in's editor in the parent window; false when another editor is open.
    bool openEditor(void* parentWindow, EditorHooks hooks);
    void closeEditor();
    // The editor's idle call: writes queued port values to the host, runs the idle pump.
    void idleFromEditor();
    // A value the host shows on a port (its automation, its own controls): reaches the
    // parameter when it differs from the parameter's value.
    void portEventFromEditor(uint32_t port, float value);
    void editorSize(int& width, int& height) const;
    void resizeEditor(int width, int height);
    void setEditorContentScale(float scale);
    bool editorResizable() const { return mPlugin->GetConfig().plugHostResize; }
    const Description& description() const { return mDescription; }

private:
    PluginInstance(const Description& description, std::unique_ptr<IPlugVST3> plugin,
                   double sampleRate, const std::string& bundlePath);

    // IHostCallbacks: the editor's changes go to the host through the editor's hooks.
    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    bool ResizeHostView(int width, int height) override;

    bool readFeatures(const LV2_Feature* const* features);
    void checkDescription() const;
    void prepareBuffers(int maxBlockSize);
    void readControls(bool all);
    void readEvents(uint32_t nFrames);
    // The host's time position (an atom:Object of time:Position), kept between the blocks
    // the host sends none in.
    bool readTimePosition(const LV2_Atom* atom);
    double atomNumber(const LV2_Atom* atom, double fallback) const;
    void advanceTime(uint32_t nFrames, bool positionGiven);
    void writeEvents(uint32_t nFrames);
    void processAudio(uint32_t nFrames);
    void scheduleIdle(uint32_t nFrames);
    // A parameter's plain value as its port carries it, and back (the bypass port is inverted).
    float portValueOf(int paramIdx, double plain) const;
    double plainOf(int paramIdx, float portValue) const;
    void updateFallbackIdle();
    void runIdle();
    void idleFromOwnThread();

    const Description& mDescription;
    std::unique_ptr<IPlugVST3> mPlugin;
    std::string mBundlePath;
    PortLayout mLayout;
    double mSampleRate = 0.0;

    // Host features.
    struct OwnUridMap
    {
        OwnUridMap();
        std::vector<std::string> uris; // URID i + 1 is uris[i]
        LV2_URID_Map feature{};
    };
    OwnUridMap mOwnMap; // instantiation only
    LV2_URID_Map* mMap = nullptr;
    LV2_Worker_Schedule* mSchedule = nullptr;
    struct Urids
    {
        LV2_URID atomChunk = 0, atomSequence = 0, atomBlank = 0, atomObject = 0, atomFloat = 0,
                 atomDouble = 0, atomInt = 0, atomLong = 0, midiEvent = 0, state = 0,
                 timePosition = 0, timeBeatsPerMinute = 0, timeSpeed = 0, timeBar = 0,
                 timeBarBeat = 0, timeBeatsPerBar = 0, timeBeatUnit = 0, timeFrame = 0;
    } mUrids;

    // Ports, as the host connected them (null: not connected).
    const LV2_Atom_Sequence* mEventsIn = nullptr;
    LV2_Atom_Sequence* mEventsOut = nullptr;
    float* mLatencyOut = nullptr;
    std::vector<float*> mAudio; // inputs then outputs
    std::vector<const float*> mControls;
    std::vector<float> mLastControl; // audio thread: the value last applied per parameter
    std::atomic<bool> mResyncControls{true};

    // Audio scratch: 64-bit buffers for the plug-in, silence and a discard for missing ports.
    int mBufferFrames = 0;
    std::vector<double> mScratch;
    std::vector<double*> mInputPtrs;
    std::vector<double*> mOutputPtrs;
    std::vector<float*> mInputPtrsFloat;
    std::vector<float*> mOutputPtrsFloat;
    std::vector<float> mScratchFloat;
    std::vector<IMidiMsg> mMidiOut; // audio thread
    ITimeInfo mTime;                // audio thread: the host's, as of this block
    double mSpeed = 0.0;            // audio thread: the transport's speed, 0 when stopped
    double mBeatsPerBar = 4.0;
    double mBeatUnit = 4.0;
    uint32_t mPreviousFrames = 0; // audio thread: the last block's length

    // The pump.
    mutable std::recursive_mutex mMainSide;
    bool mInIdle = false;                 // under mMainSide
    std::atomic<bool> mEditorOpen{false}; // changed under mMainSide; read by run
    EditorHooks mEditorHooks;             // under mMainSide
    std::thread::id mEditorThread;
    std::vector<std::pair<uint32_t, float>> mPendingWrites; // under mMainSide
    std::vector<float> mLastWritten; // under mMainSide: per parameter, the value last written
    std::atomic<bool> mWorkPending{false};
    uint32_t mFramesSinceTick = 0; // audio thread
    std::atomic<bool> mActive{false};
    FallbackIdle mFallbackIdle;
};

} // namespace iplug::lv2
