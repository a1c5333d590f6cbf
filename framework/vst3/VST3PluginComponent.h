#pragma once
// The VST 3 face of one plug-in instance: processor and controller in one object (a single
// component), wrapping an iplug::IPlugVST3 and driving it through its Host... calls.
//
// Because processor and controller are one object, IComponent and IEditController share
// initialize, terminate, getState and setState: the controller's state is the component's
// state, and setComponentState does nothing.
//
// Threads: process() is the audio side and takes no lock. Everything else the host calls, the
// idle pump and the editor's view reach the plug-in under one main-side lock (MainSideLock),
// since the pump may run on a thread of its own (FallbackIdle) while the host's main thread
// calls in.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FallbackIdle.h"
#include "IPlugVST3.h"
#include "VST3AudioProcessor.h"
#include "VST3Component.h"
#include "VST3EditController.h"
#include "VST3Events.h"
#include "VST3PlugView.h"
#include "VST3PluginView.h"
#include "VST3UnitInfo.h"

namespace iplug::vst3
{

// Host MIDI that is not a note (controllers, pitch bend, channel pressure) reaches a VST 3
// plug-in as parameter changes of parameters it maps with IMidiMapping. These hidden
// parameters follow the plug-in's own, one per MIDI channel and controller number.
inline constexpr ParamID kMidiParamBase = 0x40000000;
inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiControllers = kCountCtrlNumber; // 0..127, aftertouch, pitch bend
inline constexpr int kMidiParamCount = kMidiChannels * kMidiControllers;
// Incoming MIDI messages handled in one block; more are dropped.
inline constexpr int kMaxMidiInputPerBlock = 4096;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;
// OnIdle period.
inline constexpr int kIdleIntervalMs = 20;
// A plug-in with factory presets has one more parameter, after the hidden MIDI ones: the
// program change of its root unit, whose program list holds the presets.
inline constexpr ParamID kProgramChangeParamId = 0x50000000;
inline constexpr ProgramListID kPresetListId = 1;

class PluginComponent final : public IComponent,
                              public IAudioProcessor,
                              public IEditController,
                              public IMidiMapping,
                              public IUnitInfo,
                              public IProcessContextRequirements,
                              public Linux::ITimerHandler,
                              private IHostCallbacks
{
public:
    // Takes the plug-in. factoryContext is the host context given to the factory, asked for a
    // run loop when initialize's context has none.
    PluginComponent(std::unique_ptr<IPlugVST3> plugin, FUnknown* factoryContext);
    virtual ~PluginComponent();
    PluginComponent(const PluginComponent&) = delete;
    PluginComponent& operator=(const PluginComponent&) = delete;

    IPlugVST3& plugin() { return *mPlugin; }

    // Held by every main-side call into the plug-in and around each idle pump; recursive, for
    // hosts that call back in from inside a call of ours. The plug-in sees its holder as its
    // main side (IPlugVST3::GetThreadSide). Never on the audio thread.
    class MainSideLock
    {
    public:
        explicit MainSideLock(const PluginComponent& component);
        ~MainSideLock();
        MainSideLock(const MainSideLock&) = delete;
        MainSideLock& operator=(const MainSideLock&) = delete;

    private:
        IPlugVST3& mPlugin;
        std::unique_lock<std::recursive_mutex> mLock;
        std::thread::id mPrevious;
    };

    // FUnknown
    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPluginBase (shared by component and controller)
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                               SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override;

    // IEditController
    tresult setComponentState(IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

    // IMidiMapping
    tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                        CtrlNumber midiControllerNumber, ParamID& id) override;

    // IUnitInfo: one root unit, whose program list is the plug-in's factory presets.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override { return hasPresets() ? 1 : 0; }
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override
    {
        return kResultFalse;
    }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override
    {
        return kResultFalse;
    }
    UnitID getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(UnitID unitId) override
    {
        return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
    }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) override
    {
        unitId = kRootUnitId;
        return kResultOk;
    }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override
    {
        return kNeedProjectTimeMusic | kNeedBarPositionMusic | kNeedTempo | kNeedTimeSignature |
               kNeedTransportState;
    }

    // Linux::ITimerHandler: the host's run loop calls it every kIdleIntervalMs.
    void onTimer() override;

    // Main side: a host run-loop timer that calls onTimer was registered (true) or removed
    // (false), such as one registered with an editor's plug frame; calls pair up. While any
    // host timer drives the idle pump, the pump's own thread pauses; it resumes when none does.
    void hostTimerAttached(bool attached);

    // True while the idle pump runs on the run loop of the host context.
    bool usesHostRunLoop() const { return mRunLoop != nullptr; }

    // The editor view's side (main thread): what PluginView asks of the plug-in.
    bool openEditor(PluginView* view, void* parentWindow);
    void closeEditor(PluginView* view);
    void editorSize(int& width, int& height) const;
    // The host resized a resizable editor (sizes in the editor's own units).
    void resizeEditor(int width, int height);
    void setEditorContentScale(float scale);
    bool editorResizable() const { return mPlugin->GetConfig().plugHostResize; }
    int webViewDescriptor() const;
    void pollWebView();
    // The view's run-loop timer: the idle pump, as onTimer.
    void idleFromView();

private:
    // IHostCallbacks: changes from the editor go to the host's component handler.
    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    bool ResizeHostView(int width, int height) override;
    void InformHostOfLatencyChange() override;

    bool hasMidiParams() const { return mPlugin->GetConfig().plugDoesMidiIn; }
    bool isMidiParam(ParamID id) const;
    // Presets (VST3PluginPrograms.cpp).
    bool hasPresets() const { return mPresetCount > 0; }
    bool isProgramChange(ParamID id) const { return hasPresets() && id == kProgramChangeParamId; }
    int programOf(ParamValue normalized) const;
    ParamValue normalizedProgram(int program) const;
    void programChangeInfo(ParameterInfo& info) const;
    // Main side: restores the preset and tells the host that every value may have changed.
    void selectProgram(int program);
    // Main side: a program change that arrived with the audio, taken up by the idle pump.
    void takePendingProgram();
    // After an idle tick, outside the main-side lock: tells the host that a restored preset
    // changed the values.
    void tellHostValuesChanged();
    int audioBusCount(BusDirection dir) const;
    int eventBusCount(BusDirection dir) const;
    void updateConnectedChannels();
    void prepareBuffers(int maxBlockSize);
    void applyParameterChanges(IParameterChanges* changes, int numSamples);
    void collectEvents(IEventList* events, int numSamples);
    void deliverMidi();
    void readTimeInfo(const ProcessContext* context);
    template <typename Sample> void processAudio(ProcessData& data);
    void sendMidiOutput(IEventList* events, int numSamples);
    void attachRunLoop(FUnknown* context);
    void detachRunLoop();
    // Under the main-side lock: the pump's own thread runs between initialize and terminate
    // while no host timer drives the pump.
    void updateFallbackIdle();
    // Under the main-side lock.
    void runIdle();
    // The tick of mFallbackIdle: takes the main-side lock.
    void idleFromOwnThread();

    std::atomic<uint32> mRefCount{1};
    std::unique_ptr<IPlugVST3> mPlugin;
    FUnknown* mFactoryContext = nullptr;
    mutable std::recursive_mutex mMainSide;
    // From here to mFallbackIdle: under mMainSide.
    IComponentHandler* mComponentHandler = nullptr;
    Linux::IRunLoop* mRunLoop = nullptr;
    PluginView* mView = nullptr; // the attached editor view, not owned
    int mHostTimers = 0;         // besides mRunLoop's
    bool mInitialized = false;
    bool mInIdle = false;
    FallbackIdle mFallbackIdle;

    int mMaxIn = 0;
    int mMaxOut = 0;
    SpeakerArrangement mInArrangement = 0;
    SpeakerArrangement mOutArrangement = 0;
    bool mInBusActive = true;
    bool mOutBusActive = true;
    bool mActive = false;
    bool mFloatBuffers = false; // the plug-in takes 32-bit samples as they are (asked once)
    // The latency getLatencySamples last answered (-1 before the host asked): a change the
    // host never heard the old value of is no news to it.
    std::atomic<int> mLatencyTold{-1};

    // Block scratch: 32-bit conversion and stand-ins for channels the host gives no buffer.
    int mBufferFrames = 0;
    std::vector<double> mScratch;
    std::vector<double*> mInputPtrs;
    std::vector<double*> mOutputPtrs;
    std::vector<double*> mScratchIn;
    std::vector<double*> mScratchOut;
    double* mSilence = nullptr;
    double* mDiscard = nullptr;
    // The same stand-ins for a plug-in that takes 32-bit buffers itself.
    std::vector<float> mScratchFloat;
    std::vector<float*> mInputPtrsFloat;
    std::vector<float*> mOutputPtrsFloat;
    float* mSilenceFloat = nullptr;
    float* mDiscardFloat = nullptr;

    std::vector<IMidiMsg> mMidiIn;  // audio thread
    std::vector<IMidiMsg> mMidiOut; // audio thread
    std::unique_ptr<std::atomic<double>[]> mMidiParamValues;

    int mPresetCount = 0;                 // fixed from construction
    std::atomic<int> mCurrentProgram{0};  // the preset last restored
    std::atomic<int> mPendingProgram{-1}; // audio -> main: a program change to take up
    std::atomic<bool> mValuesChangedPending{false};
};

} // namespace iplug::vst3
