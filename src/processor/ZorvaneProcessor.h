#pragma once
// The plug-in instance: processor, controller and editor delegate in one object. Host audio
// and MIDI go through the engine's Csound instance; automation moves its control channels.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "IPlugVST3.h"
#include "ProductFileWatch.h"
#include "ReloadGate.h"
#include "Zorvane.h"
#include "ZorvaneConsoleLog.h"
#include "ZorvaneSavedState.h"
#include "ZorvaneServer.h"

struct CSOUND_;

class ZorvaneProcessor : public iplug::IPlugVST3
{
public:
    explicit ZorvaneProcessor(const iplug::InstanceInfo& info);
    ~ZorvaneProcessor() override;

    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // The host's 32-bit buffers go to and from Csound's in the same pass.
    bool ProcessesFloatBuffers() const override { return true; }
    void ProcessBlockFloat(float** inputs, float** outputs, int nFrames) override;
    // [audio-thread] Host MIDI waits for the control period it belongs to (deliverDueMidi).
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
    // Automation points reach Csound at the control period they fall in.
    bool AppliesTimedParameterChanges() const override { return true; }
    void OnReset() override;
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;

    void OnParamChange(int paramIdx) override;
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source = iplug::kUnknown) override;
    // Csound's buffers hold the bus widths it was started with: only those are honoured.
    bool SupportsChannelCounts(int nInputs, int nOutputs) const override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;

    void OnIdle() override;

    // Factory presets: the product's presets folder, read once when the instance is made
    // (ProcessorPresets.cpp).
    int NPresets() const override { return static_cast<int>(presets.size()); }
    std::string GetPresetName(int index) const override;
    bool RestorePreset(int index) override;
    std::vector<double> GetPresetValues(int index) const override;
    bool SerializePreset(int index, iplug::IByteChunk& chunk) const override;

    // Main side (ProcessorHotReload.cpp): when a file of the product changed on disk, rebuilds
    // Csound from it and reloads the page, keeping the parameter values and string channels,
    // if the form has "hotReload": 1 and the host parameters stay the same; otherwise logs
    // once that a reload is pending. OnIdle calls it every kProductCheckInterval.
    void reloadIfProductChanged();
    static constexpr std::chrono::milliseconds kProductCheckInterval{500};
    // Closed while a reload replaces Csound: audio calls then do without it.
    zorvane::ReloadGate reloadGate;

    // Editor handlers (installed only when Csound runs) and the page's start-up push.
    void setupCallbacks();
    void updateJSWidgets();
    void sizeEditorToForm();
    // The editor's first size: the first form's, when it lies within the editor's limits.
    void startEditorAtFormSize();

    // Csound's external MIDI callbacks (called inside csoundPerformKsmps).
    static int OpenMidiInputDevice(CSOUND_* csound, void** userData, const char* devName);
    static int OpenMidiOutputDevice(CSOUND_* csound, void** userData, const char* devName);
    static int ReadMidiData(CSOUND_* csound, void* userData, unsigned char* buffer, int size);
    static int WriteMidiData(CSOUND_* csound, void* userData, const unsigned char* buffer,
                             int size);

    // Main thread: brings the widget list up to date with parameter changes that automation
    // made on the audio thread. Every main-thread use of the widget list starts with it.
    void applyPendingParameterValues();

    ZorvaneServer server;
    zorvane::Engine engine;
    int32_t ksmpsPosition = 0;
    bool editorReady = false;
    bool interfaceLoaded = false;
    bool inputsPresent = true;
    bool busesMatch = true;
    // Csound waits for the host's rate, which the first processing set-up tells.
    bool csoundAwaitsRate = false;

private:
    // The CSD is parsed once (or its parse taken from another instance of the product): for
    // the configuration, then for the engine.
    ZorvaneProcessor(const iplug::InstanceInfo& info,
                     std::shared_ptr<const zorvane::ParsedProduct> parsed);

    template <class Sample> void processSamples(Sample** inputs, Sample** outputs, int nFrames);

    // The main side may touch the widget list. A host that declares its threads (the VST 3
    // binding) says which side this is: its main-side lock may be held by the host's main
    // thread or by the idle pump's own thread, and its audio callback may run on the thread
    // that constructed the instance. Hosts that declare nothing have the main side on the
    // constructing thread.
    bool onMainSide() const;
    // Writes the value into the "value" of every widget of the parameter's channel; true when
    // there was one.
    bool applyParameterToWidgets(int paramIdx, double value);
    void sendScript(const std::string& script);
    // Saved state (ProcessorState.cpp).
    void restoreByChannel(const zorvane::SavedState& state);
    void restoreStringChannels(const zorvane::SavedState& state);
    // The presets as saved states: every parameter's value, the string channels they name.
    struct Preset
    {
        std::string name;
        zorvane::SavedState state;
    };
    std::vector<Preset> presets;
    void loadPresets(const zorvane::WidgetList& widgets);
    // Stable host IDs for the parameters, from their channels.
    // An instance whose Csound did not start keys them by the widgets of its list.
    void keyParametersByChannel(const zorvane::WidgetList& widgets);

    bool formAllowsHotReload() const;
    // ProcessBlock inside the reload gate.
    template <class Sample>
    void processThroughCsound(Sample** inputs, Sample** outputs, int nFrames);
    // [audio-thread] Before the control period that starts at cycleStart (on the framework's
    // time line): the host MIDI due by then goes to Csound's queue. A message is due at the
    // period whose start lies nearest its frame, as Csound's own MIDI file player times its
    // events; one that arrives after that period started goes to the next.
    void deliverDueMidi(int64_t cycleStart, int ksmps)
    {
        if (!timedMidi.empty())
            deliverWaitingMidi(cycleStart, ksmps);
    }
    void deliverWaitingMidi(int64_t cycleStart, int ksmps);
    // [audio-thread] With no Csound to play them: waiting messages and points are dropped or
    // applied.
    void dropTimedEvents();
    struct TimedMidi
    {
        int64_t frame;
        iplug::IMidiMsg msg;
    };
    std::vector<TimedMidi> timedMidi; // audio thread; reserved, never grows
    static constexpr size_t kMaxTimedMidi = 1024;
    std::optional<zorvane::ProductFileWatch> productWatch;
    std::chrono::steady_clock::time_point lastProductCheck{};
    // A change seen and not taken up: logged once, reloaded at the next chance.
    std::string changedFile;
    // A new version of the product on its way in: its Csound compiling beside the one that
    // plays, and its widget list.
    struct PendingReload
    {
        PendingReload(zorvane::CsoundBuildSettings settings, zorvane::WidgetList list)
            : builder(std::move(settings)), widgets(std::move(list))
        {
        }
        zorvane::CsoundBuilder builder;
        zorvane::WidgetList widgets;
        // Compiled, waiting for the audio call in progress to leave Csound.
        std::optional<zorvane::CsoundRun> ready;
        ~PendingReload()
        {
            if (ready)
                ready->destroy();
        }
    };
    std::unique_ptr<PendingReload> reload;
    // Main side: the new version replaces the running one between two audio calls.
    void swapInReload(zorvane::CsoundRun&& run);
    // The replaced version after a hot reload: it plays on for a moment on the audio thread,
    // fading out as the new one fades in, so that the swap makes no click.
    struct FadingCsound
    {
        zorvane::CsoundRun run;
        int32_t position = 0; // in its control period, as ksmpsPosition
        int64_t done = 0;     // frames of the fade played
        int64_t length = 1;   // frames the fade lasts
        // Frames before it starts: the new version's first control period, which is silence.
        int64_t delay = 0;
        int frames = 0; // frames per channel of the buffers below (the host's block)
        std::vector<float> floats;
        std::vector<double> doubles;
        std::vector<float*> floatChannels;
        std::vector<double*> doubleChannels;
        ~FadingCsound() { run.destroy(); }
    };
    static constexpr double kReloadFadeSeconds = 0.01;
    // Set by the main side while the reload gate is closed; the audio side hands it over to
    // fadedCsound once the fade is over, and the main side frees it (freeFades).
    std::atomic<FadingCsound*> fadingCsound{nullptr};
    std::atomic<FadingCsound*> fadedCsound{nullptr};
    // Main side: frees a finished fade; with everything the audio side holds too when
    // unfinished is true (the gate closed, or no audio call can come).
    void freeFades(bool unfinished);
    // [audio-thread] After the new version's block, the old version's output (fadeOut put it
    // aside) fades out under it. Kept out of the block's own code: a fade is rare, and its
    // registers would cost every block.
    template <class Sample>
    [[gnu::noinline]] void fadeIn(FadingCsound& fading, Sample** outputs, int nFrames, int nOut);
    // [audio-thread] The fading version's output for the block, put aside.
    template <class Sample>
    void fadeOut(FadingCsound& fading, Sample** inputs, int nFrames, int inChannels, int inStride,
                 int nOut);
    bool reloadPendingLogged = false;

    // The chunk a host gave an instance whose CSD did not compile, handed back on save.
    std::optional<iplug::IByteChunk> heldState;

    // The audio thread never writes the widget list: it marks the parameter here and the
    // main thread applies the parameter's current value.
    std::unique_ptr<std::atomic<bool>[]> widgetValuePending;
    std::atomic<bool> anyWidgetValuePending{false};
    std::thread::id mainThread = std::this_thread::get_id();
    zorvane::ConsoleLog console = zorvane::ConsoleLog::forNextInstance();
};
