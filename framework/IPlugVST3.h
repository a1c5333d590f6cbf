#pragma once
// The plug-in base class. A plug-in derives from it and overrides the On... and Process...
// calls; the VST 3 binding (or the host driver in tests) drives it through the Host... calls.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <readerwriterqueue/readerwriterqueue.h>

#include "IPlugConfig.h"
#include "IPlugConstants.h"
#include "IPlugMidi.h"
#include "IPlugParamIds.h"
#include "IPlugStructs.h"
#include "IPlugTimeInfo.h"

#if defined(IPLUG_EDITOR_DELEGATE_HEADER)
#include IPLUG_EDITOR_DELEGATE_HEADER
#else
#include "IEditorDelegate.h"
#define IPLUG_EDITOR_DELEGATE_CLASS iplug::IEditorDelegate
#endif

namespace iplug
{

// What the plug-in tells its host. The VST 3 binding forwards these to the host's component
// handler and plug frame; the test host records them.
class IHostCallbacks
{
public:
    virtual ~IHostCallbacks() = default;
    virtual void BeginInformHostOfParamChange(int /*paramIdx*/) {}
    virtual void InformHostOfParamChange(int /*paramIdx*/, double /*normalizedValue*/) {}
    virtual void EndInformHostOfParamChange(int /*paramIdx*/) {}
    virtual bool ResizeHostView(int /*width*/, int /*height*/) { return false; }
    // Main side: the latency the plug-in reports changed.
    virtual void InformHostOfLatencyChange() {}
};

// Parses a channel I/O string "I-O" such as "2-2" or "1-2" (surrounding blanks allowed, each
// count 0 to kMaxChannelCount); returns false, leaving the counts alone, when it does not.
bool ParseChannelIOStr(const std::string& text, int& nInputs, int& nOutputs);

inline constexpr int kMaxChannelCount = 256;
// MIDI messages the plug-in can send to the host in one block; more are dropped.
inline constexpr int kMaxMidiOutputPerBlock = 4096;
// Automation points waiting for their control period; beyond this they are applied at once.
inline constexpr int kMaxTimedParameterChanges = 4096;

class IPlugVST3 : public IPLUG_EDITOR_DELEGATE_CLASS
{
public:
    IPlugVST3(const InstanceInfo& info, const Config& config);
    ~IPlugVST3() override;

    // --- Overrides the framework calls ------------------------------------------------------
    virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames) = 0;
    // A plug-in that takes the host's 32-bit buffers itself says so; the framework converts
    // them to and from ProcessBlock's otherwise.
    virtual bool ProcessesFloatBuffers() const { return false; }
    virtual void ProcessBlockFloat(float** /*inputs*/, float** /*outputs*/, int /*nFrames*/) {}
    virtual void ProcessMidiMsg(const IMidiMsg& /*msg*/) {}
    // A plug-in that runs in control periods and applies automation per period says so: the
    // bindings then hand it every point of a block's automation (HostSetParameterFromProcessorAt)
    // and the points wait until the plug-in applies them (ApplyParameterChangesBefore).
    virtual bool AppliesTimedParameterChanges() const { return false; }
    // Sample rate or block size changed; called outside processing.
    virtual void OnReset() {}
    virtual void OnParamChange(int /*paramIdx*/) {}
    virtual void OnIdle() {}
    virtual bool OnMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*pData*/)
    {
        return false;
    }
    // Whether the processing honours a host layout of nInputs and nOutputs channels (each at
    // most its bus's width); channels the layout leaves out count as not connected.
    virtual bool SupportsChannelCounts(int /*nInputs*/, int /*nOutputs*/) const { return true; }
    virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const IByteChunk& chunk, int startPos)
    {
        return UnserializeParams(chunk, startPos);
    }

    // Factory presets: the sets of values a plug-in carries, which hosts list by name. The
    // list is fixed for the instance's life (hosts read it once).
    virtual int NPresets() const { return 0; }
    virtual std::string GetPresetName(int /*index*/) const { return {}; }
    // Main side: the preset's values become the instance's, as saved state does (the host is
    // not told each value: the binding tells it that every value may have changed). False
    // when the index is out of range.
    virtual bool RestorePreset(int /*index*/) { return false; }
    // Every parameter's plain value under the preset, in index order; empty when the index is
    // out of range.
    virtual std::vector<double> GetPresetValues(int /*index*/) const { return {}; }
    // The saved state an instance would give with the preset restored, for formats whose
    // presets carry state beside the parameter values; false when there is none.
    virtual bool SerializePreset(int /*index*/, IByteChunk& /*chunk*/) const { return false; }

    // --- Operations for the plug-in ---------------------------------------------------------
    const Config& GetConfig() const { return mConfig; }
    int MaxNChannels(ERoute direction) const { return direction == kInput ? mMaxIn : mMaxOut; }
    int NChannelsConnected(ERoute direction) const
    {
        return (direction == kInput ? mConnectedIn : mConnectedOut).load();
    }
    double GetSampleRate() const { return mSampleRate.load(); }
    int GetBlockSize() const { return mBlockSize.load(); }
    // Frames by which the output lags the input, as reported to the host.
    int GetLatency() const { return mLatency.load(); }
    // Main side. Once the host is attached, a change reaches it at the next HostIdle.
    void SetLatency(int samples);

    // The calling thread's side, as the host declared it: the thread that holds the host's
    // main-side lock, the thread of its latest audio callback, or neither (hosts that drive
    // the plug-in directly declare nothing).
    enum class EThreadSide
    {
        kUndeclared,
        kMain,
        kAudio
    };
    EThreadSide GetThreadSide() const;

    // [audio-thread] The host's musical time for the current block (defaults until a host says).
    const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }

    // [audio-thread] Frames processed before the current block, bypassed blocks included: with a
    // message's offset, where it lies on the plug-in's own time line.
    int64_t GetProcessedFrames() const { return mProcessedFrames; }
    // [audio-thread] Applies the queued automation points that lie before frame (on the time line
    // of GetProcessedFrames), in the order the host gave them. Inline: at every control period
    // the usual answer is that none wait.
    void ApplyParameterChangesBefore(int64_t frame)
    {
        if (!mTimedChanges.empty())
            applyTimedChangesBefore(frame);
    }

    // Audio thread: queued for the host's MIDI output of this block; false when the block's
    // output is full.
    bool SendMidiMsg(const IMidiMsg& msg);
    // Main thread: queued for the next block, where it reaches ProcessMidiMsg.
    void SendMidiMsgFromUI(const IMidiMsg& msg) override;
    // Main thread: sets the parameter, informs the host, runs OnParamChange and
    // OnParamChangeUI. An index out of range is ignored. Inside a gesture the host is only
    // told the value; otherwise the change is a gesture of its own.
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    // Main thread: a second begin before the end, or an end without a begin, is ignored.
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // Main thread: ends every gesture the editor began and did not end.
    void EndAllParamGesturesFromUI();
    // Records the editor size; with needsPlatformResize and a changed size, asks the host to
    // resize its view and returns its answer.
    bool EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize) override;

    // Every value as an 8-byte double in index order.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads the values back (stepped and clamped) and runs ParamsRestored. A chunk too short
    // for every parameter, or holding a value that is not finite, changes nothing: -1.
    int UnserializeParams(const IByteChunk& chunk, int startPos);
    // After values were set from saved state: runs OnParamChange, OnParamChangeUI and
    // SendParameterValueFromDelegate for every parameter in index order.
    void ParamsRestored();

    // Stable parameter IDs: one key per parameter in index order (parameters beyond the keys
    // are keyed by their index). Call before the host sees the parameters.
    void SetParamKeys(const std::vector<std::string>& keys);
    // The host's ID of a parameter, and the parameter of an ID (-1 when none).
    uint32_t GetParamId(int paramIdx) const { return mParamIds.IdOf(paramIdx); }
    int GetParamIndex(uint32_t paramId) const { return mParamIds.IndexOf(paramId); }
    // The stable key of a parameter ("#index" for parameters set up without one); empty when
    // the index is out of range.
    std::string GetParamKey(int paramIdx) const;

    // --- Host side: called by the VST 3 binding or the test host ----------------------------
    void SetHostCallbacks(IHostCallbacks* callbacks) { mHostCallbacks = callbacks; }
    // Outside processing; OnReset follows the first call and any that changes either value.
    void HostSetProcessing(double sampleRate, int maxBlockSize);
    void HostSetChannelsConnected(ERoute direction, int nChannels);
    // Audio thread, before the block: host automation (sets the value, runs OnParamChange;
    // the next HostIdle runs OnParamChangeUI and tells the editor).
    void HostSetParameterFromProcessor(int paramIdx, double normalizedValue);
    // [audio-thread] Before the block: one point of host automation at offset frames into the
    // block. Applied at once unless the plug-in AppliesTimedParameterChanges and the point lies
    // inside the block; the bypass is always applied at once, since it decides whether the
    // block runs at all.
    void HostSetParameterFromProcessorAt(int paramIdx, double normalizedValue, int offset);
    // [audio-thread] Before the block: the host's musical time for it.
    void HostSetTimeInfo(const ITimeInfo& info) { mTimeInfo = info; }
    // Audio thread, before the block: one host MIDI message (runs ProcessMidiMsg, and is
    // queued for SendMidiMsgFromDelegate on the main thread; dropped there when full).
    void HostProcessMidi(const IMidiMsg& msg);
    // Audio thread: MIDI queued from the editor reaches ProcessMidiMsg, then ProcessBlock runs;
    // while the bypass parameter is on, the input passes through instead, delayed by the
    // latency, so bypassing keeps the host's delay compensation.
    void HostProcessBlock(sample** inputs, sample** outputs, int nFrames);
    // The same with 32-bit buffers, for a plug-in that ProcessesFloatBuffers.
    void HostProcessBlockFloat(float** inputs, float** outputs, int nFrames);
    // True while a parameter flagged as the bypass is on.
    bool IsBypassed() const;
    // Audio thread, after the block: appends the MIDI the plug-in sent to out (reserve out up
    // front to keep this free of allocation) and empties the plug-in's output.
    void HostTakeMidiOutput(std::vector<IMidiMsg>& out);
    bool HostHasMidiOutput() const { return !mMidiOutput.empty(); }
    // Main thread: the host's controller set a parameter.
    void HostSetParameterFromController(int paramIdx, double normalizedValue);
    // Main side (the host's main thread or the binding's idle thread, one at a time), every
    // 20 ms: queued host MIDI goes to SendMidiMsgFromDelegate, web view events are delivered,
    // then OnIdle.
    void HostIdle();
    // HostIdle, for a modal panel that keeps the host's run loop (and so its timer) waiting.
    void RunIdleWhileModal() override { HostIdle(); }
    bool HostGetState(IByteChunk& chunk) const { return SerializeState(chunk); }
    int HostSetState(const IByteChunk& chunk) { return UnserializeState(chunk, 0); }
    // The thread now holding the host's main-side lock (an empty id when none does).
    void HostSetMainSideThread(std::thread::id thread)
    {
        mMainSideThread.store(thread, std::memory_order_relaxed);
    }
    std::thread::id HostMainSideThread() const
    {
        return mMainSideThread.load(std::memory_order_relaxed);
    }
    // Audio thread, at the start of each audio callback (hosts may move it between threads).
    void HostSetAudioThread()
    {
        mAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

private:
    void applyTimedChangesBefore(int64_t frame);
    // A block through process, or through the bypass.
    template <class Sample, class Process>
    void hostProcess(Sample** inputs, Sample** outputs, int nFrames, Process&& process);
    // The input as it leaves the latency delay, into outputs when passOut (bypassed), else
    // only into the delay.
    template <class Sample>
    void runBypassDelay(Sample** inputs, Sample** outputs, int nFrames, bool passOut);

    Config mConfig;
    int mMaxIn = 2;
    int mMaxOut = 2;
    std::atomic<int> mConnectedIn{2};
    std::atomic<int> mConnectedOut{2};
    std::atomic<double> mSampleRate{static_cast<double>(kDefaultSampleRate)};
    std::atomic<int> mBlockSize{kDefaultBlockSize};
    bool mProcessingSetUp = false; // main side
    // The bypass parameter's index, found when processing is set up (the parameters are all
    // made by then), so that a block does not search every parameter for it; -1 for none,
    // kBypassUnknown before.
    static constexpr int kBypassUnknown = -2;
    std::atomic<int> mBypassParam{kBypassUnknown};
    IHostCallbacks* mHostCallbacks = nullptr;
    ParamIdTable mParamIds;
    std::vector<std::string> mParamKeys;
    std::atomic<int> mLatency{0};
    std::atomic<bool> mLatencyChanged{false};
    // Each thread compares only its own id, which no other thread stores: relaxed suffices.
    std::atomic<std::thread::id> mMainSideThread{};
    std::atomic<std::thread::id> mAudioThread{};
    std::vector<bool> mInGesture;      // main thread only
    std::vector<IMidiMsg> mMidiOutput; // audio thread only
    struct TimedChange
    {
        int64_t frame;
        int paramIdx;
        double normalizedValue;
    };
    std::vector<TimedChange> mTimedChanges; // audio thread only, never grows
    int64_t mProcessedFrames = 0;           // audio thread only
    ITimeInfo mTimeInfo;                    // audio thread only
    // The bypass delay, one line per output of the latency's length. SetLatency makes a new
    // one on the main side; the audio thread takes it at its next block and hands the old one
    // back to be freed on the main side.
    struct BypassDelay
    {
        std::vector<std::vector<sample>> lines;
        size_t position = 0;
    };
    std::unique_ptr<BypassDelay> mBypassDelay;              // audio thread only
    std::atomic<BypassDelay*> mNextBypassDelay{nullptr};    // main -> audio
    std::atomic<BypassDelay*> mRetiredBypassDelay{nullptr}; // audio -> main
    std::unique_ptr<BypassDelay> makeBypassDelay(int latency) const;
    void freeRetiredBypassDelay();
    // Parameters automation changed on the audio thread, for the editor on the main side.
    std::unique_ptr<std::atomic<bool>[]> mChangedInProcess;
    std::atomic<bool> mAnyChangedInProcess{false};
    moodycamel::ReaderWriterQueue<IMidiMsg> mMidiFromUI{256};    // main -> audio
    moodycamel::ReaderWriterQueue<IMidiMsg> mMidiToEditor{4096}; // audio -> main, never grows
};

} // namespace iplug
