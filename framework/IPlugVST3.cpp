/*
 * Carries parameter changes, MIDI, saved state and latency between the host, the editor and the
 * plug-in's own overrides. On the audio side, automation and MIDI arrive before a block, and the
 * block then runs either the plug-in's processing or a delayed copy of its input. What the editor
 * must learn of this is left in atomic flags and a queue, which HostIdle empties on the main side.
 * A new latency travels the other way: SetLatency publishes a fresh delay through an atomic
 * pointer, a later block swaps it in, and the old one returns to the main side to be freed.
 */
#include "IPlugVST3.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "IPlugParameter.h"
#include "IWebView.h"
#include "webview/HelperProcess.h"

namespace iplug
{

namespace
{
// Reads a decimal count at text[pos...]; false when there is none or it is too large.
bool readCount(const std::string& text, size_t& pos, int& count)
{
    const size_t start = pos;
    long long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
    {
        value = value * 10 + (text[pos] - '0');
        // Checked after every digit, so value never exceeds 2569 and a long run of digits cannot
        // overflow it: "300" goes 3, 30, 300 and stops here.
        if (value > kMaxChannelCount)
            return false;
        ++pos;
    }
    if (pos == start)
        return false;
    count = static_cast<int>(value);
    return true;
}

void skipBlanks(const std::string& text, size_t& pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
}
} // namespace

bool ParseChannelIOStr(const std::string& text, int& nInputs, int& nOutputs)
{
    // Both counts are parsed into locals and copied out only once the whole text has matched, so a
    // failure at any step leaves the caller's values as they were.
    size_t pos = 0;
    int inputs = 0;
    int outputs = 0;
    skipBlanks(text, pos);
    // Blanks are skipped only around the whole text, so " 1-2 " parses but "1 - 2" stops here: a
    // blank, not '-', follows the first count.
    if (!readCount(text, pos, inputs) || pos >= text.size() || text[pos] != '-')
        return false;
    ++pos;
    if (!readCount(text, pos, outputs))
        return false;
    skipBlanks(text, pos);
    // Anything left after the second count refuses the text, so "2-2x" fails instead of being read
    // as "2-2".
    if (pos != text.size())
        return false;
    nInputs = inputs;
    nOutputs = outputs;
    return true;
}

IPlugVST3::IPlugVST3(const InstanceInfo& info, const Config& config)
    : IPLUG_EDITOR_DELEGATE_CLASS(config.nParams), mConfig(config)
{
    // A zero, negative, infinite or NaN rate leaves the default in place until HostSetProcessing
    // gives one.
    if (info.sampleRate > 0.0 && std::isfinite(info.sampleRate))
        mSampleRate.store(info.sampleRate);
    int inputs = 2;
    int outputs = 2;
    if (!ParseChannelIOStr(config.channelIOStr, inputs, outputs))
    {
        inputs = 2;
        outputs = 2;
    }
    mMaxIn = inputs;
    mMaxOut = outputs;
    mConnectedIn.store(inputs);
    mConnectedOut.store(outputs);
    // The audio thread appends to this list and to mTimedChanges; both stop at the room reserved
    // here, so neither allocates during a block.
    mMidiOutput.reserve(kMaxMidiOutputPerBlock);
    mTimedChanges.reserve(kMaxTimedParameterChanges);
    mInGesture.assign(static_cast<size_t>(NParams()), false);
    mChangedInProcess = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(NParams()));
    // Sizes its lines from mMaxOut, so it must come after the channel string has been applied.
    mBypassDelay = makeBypassDelay(config.latency);
    mParamIds.AssignIndexes(NParams());
    mLatency.store(std::max(0, config.latency));
    SetEditorSize(config.plugWidth, config.plugHeight);
}

IPlugVST3::~IPlugVST3()
{
    // The two atomic slots hold raw owning pointers, so a delay still waiting in either must be
    // deleted by hand; the one in use belongs to a unique_ptr.
    delete mNextBypassDelay.exchange(nullptr);
    freeRetiredBypassDelay();
}

std::unique_ptr<IPlugVST3::BypassDelay> IPlugVST3::makeBypassDelay(int latency) const
{
    auto delay = std::make_unique<BypassDelay>();
    // No latency leaves lines empty, which runBypassDelay takes as a straight copy. With a latency
    // of 64 and two outputs there are two lines of 64 zeros, so the first 64 frames that come out
    // are silent.
    if (latency > 0)
        delay->lines.assign(static_cast<size_t>(std::max(mMaxOut, 1)),
                            std::vector<sample>(static_cast<size_t>(latency), 0.0));
    return delay;
}

void IPlugVST3::freeRetiredBypassDelay()
{
    // The exchange empties the slot as it takes the pointer, so nothing is deleted twice and the
    // audio thread may hand back another delay.
    delete mRetiredBypassDelay.exchange(nullptr);
}

IPlugVST3::EThreadSide IPlugVST3::GetThreadSide() const
{
    // The main side is tested first, so a thread that runs the audio callback while holding the
    // main-side lock counts as kMain. An unset id equals no running thread's id, hence kUndeclared
    // until the host declares something.
    const std::thread::id self = std::this_thread::get_id();
    if (mMainSideThread.load(std::memory_order_relaxed) == self)
        return EThreadSide::kMain;
    if (mAudioThread.load(std::memory_order_relaxed) == self)
        return EThreadSide::kAudio;
    return EThreadSide::kUndeclared;
}

bool IPlugVST3::SendMidiMsg(const IMidiMsg& msg)
{
    // Counts what has gathered since HostTakeMidiOutput last emptied the list.
    if (mMidiOutput.size() >= static_cast<size_t>(kMaxMidiOutputPerBlock))
        return false;
    mMidiOutput.push_back(msg); // within the reserved capacity
    return true;
}

void IPlugVST3::SendMidiMsgFromUI(const IMidiMsg& msg)
{
    // Unlike the try_enqueue used on the audio thread, enqueue may allocate when the queue is
    // full, so this belongs on the main thread.
    mMidiFromUI.enqueue(msg);
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
    IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    param->SetNormalized(normalizedValue);
    if (mHostCallbacks)
    {
        const bool inGesture = mInGesture[static_cast<size_t>(paramIdx)];
        if (!inGesture)
            mHostCallbacks->BeginInformHostOfParamChange(paramIdx);
        // The host gets the value read back from the parameter, which may differ from the one the
        // editor asked for.
        mHostCallbacks->InformHostOfParamChange(paramIdx, param->GetNormalized());
        if (!inGesture)
            mHostCallbacks->EndInformHostOfParamChange(paramIdx);
    }
    OnParamChange(paramIdx);
    OnParamChangeUI(paramIdx, kUI);
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
    // The flag keeps begin and end strictly paired for the host, and SendParameterValueFromUI
    // reads it to decide whether to add its own pair.
    if (paramIdx < 0 || paramIdx >= NParams() || mInGesture[static_cast<size_t>(paramIdx)])
        return;
    mInGesture[static_cast<size_t>(paramIdx)] = true;
    if (mHostCallbacks)
        mHostCallbacks->BeginInformHostOfParamChange(paramIdx);
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx)
{
    if (paramIdx < 0 || paramIdx >= NParams() || !mInGesture[static_cast<size_t>(paramIdx)])
        return;
    mInGesture[static_cast<size_t>(paramIdx)] = false;
    if (mHostCallbacks)
        mHostCallbacks->EndInformHostOfParamChange(paramIdx);
}

void IPlugVST3::EndAllParamGesturesFromUI()
{
    // Parameters without an open gesture are ignored by the call, so it can run over the full
    // range.
    for (int i = 0; i < NParams(); ++i)
        EndInformHostOfParamChangeFromUI(i);
}

bool IPlugVST3::EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize)
{
    // Compared before SetEditorSize overwrites the old size. The new size stays recorded even if
    // the host then refuses the resize.
    const bool changed = viewWidth != GetEditorWidth() || viewHeight != GetEditorHeight();
    SetEditorSize(viewWidth, viewHeight);
    if (needsPlatformResize && changed && mHostCallbacks)
        return mHostCallbacks->ResizeHostView(viewWidth, viewHeight);
    return true;
}

bool IPlugVST3::SerializeParams(IByteChunk& chunk) const
{
    for (int i = 0; i < NParams(); ++i)
    {
        // No count or key is written, so reading depends on the same parameters in the same order.
        // Three parameters give 24 bytes; a plug-in with four finds those too short and gets -1.
        const double value = GetParam(i)->HostValue();
        chunk.Put(&value);
    }
    return true;
}

int IPlugVST3::UnserializeParams(const IByteChunk& chunk, int startPos)
{
    // Everything is read and checked here before any parameter is touched, so a bad fourth value
    // cannot leave the first three changed.
    std::vector<double> values(static_cast<size_t>(NParams()));
    int pos = startPos;
    for (double& value : values)
    {
        pos = chunk.Get(&value, pos);
        if (pos < 0 || !std::isfinite(value))
            return -1;
    }
    for (int i = 0; i < NParams(); ++i)
        GetParam(i)->Set(values[static_cast<size_t>(i)]);
    // Runs after the last Set, so an OnParamChange that looks at other parameters sees the
    // restored values. The returned position lets a caller read its own data that follows.
    ParamsRestored();
    return pos;
}

void IPlugVST3::ParamsRestored()
{
    for (int i = 0; i < NParams(); ++i)
    {
        OnParamChange(i);
        OnParamChangeUI(i, kPresetRecall);
        SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    }
}

void IPlugVST3::SetParamKeys(const std::vector<std::string>& keys)
{
    // Surplus keys are cut off and missing ones filled in: two keys for four parameters are
    // followed by "#2" and "#3".
    std::vector<std::string> all(keys.begin(),
                                 keys.begin() + std::min<ptrdiff_t>(std::ssize(keys), NParams()));
    for (int i = static_cast<int>(all.size()); i < NParams(); ++i)
        all.push_back("#" + std::to_string(i));
    // Must come before the move below, which leaves all without its keys.
    mParamIds.AssignFromKeys(all);
    mParamKeys = std::move(all);
}

std::string IPlugVST3::GetParamKey(int paramIdx) const
{
    if (paramIdx < 0 || paramIdx >= NParams())
        return {};
    if (paramIdx < std::ssize(mParamKeys))
        return mParamKeys[static_cast<size_t>(paramIdx)];
    return "#" + std::to_string(paramIdx);
}

void IPlugVST3::HostSetProcessing(double sampleRate, int maxBlockSize)
{
    // The first flagged parameter wins. If none is flagged, -1 is stored, the value hostProcess
    // tests to skip the bypass path.
    int bypass = -1;
    for (int i = 0; i < NParams() && bypass < 0; ++i)
        if (GetParam(i)->GetIsBypass())
            bypass = i;
    mBypassParam.store(bypass, std::memory_order_relaxed);
    // The first set-up always resets: a plug-in waiting for the host's rate hears it there,
    // even when it is the default.
    const bool changed =
        !mProcessingSetUp || sampleRate != mSampleRate.load() || maxBlockSize != mBlockSize.load();
    mProcessingSetUp = true;
    // Both values are stored before OnReset, so the override can read them through GetSampleRate
    // and GetBlockSize.
    mSampleRate.store(sampleRate);
    mBlockSize.store(maxBlockSize);
    if (changed)
        OnReset();
}

void IPlugVST3::HostSetChannelsConnected(ERoute direction, int nChannels)
{
    // A host offering 6 outputs to a "1-2" plug-in gets 2, which keeps channel loops within the
    // width the delay lines were made for.
    const int count = std::clamp(nChannels, 0, MaxNChannels(direction));
    (direction == kInput ? mConnectedIn : mConnectedOut).store(count);
}

void IPlugVST3::HostSetParameterFromProcessor(int paramIdx, double normalizedValue)
{
    IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx);
    // The parameter's own flag is raised before the shared one, so a HostIdle that sees the shared
    // flag also finds this one.
    mChangedInProcess[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
    mAnyChangedInProcess.store(true, std::memory_order_release);
}

void IPlugVST3::HostSetParameterFromProcessorAt(int paramIdx, double normalizedValue, int offset)
{
    const IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    // Offset 0 needs no waiting, and the capacity test keeps push_back from allocating; with the
    // queue full the point is applied at once.
    const bool timed = AppliesTimedParameterChanges() && offset > 0 && !param->GetIsBypass() &&
                       mTimedChanges.size() < mTimedChanges.capacity();
    if (timed)
    {
        // Stored as an absolute frame: offset 32 after 48000 processed frames waits as 48032, so
        // it stays valid if it outlives the block.
        mTimedChanges.push_back({mProcessedFrames + offset, paramIdx, normalizedValue});
        return;
    }
    // Points of this parameter still waiting are older than this one: they would undo it.
    std::erase_if(mTimedChanges, [&](const TimedChange& c) { return c.paramIdx == paramIdx; });
    HostSetParameterFromProcessor(paramIdx, normalizedValue);
}

void IPlugVST3::applyTimedChangesBefore(int64_t frame)
{
    // Compacts in place: with frame 32, points at 10, 40 and 20 apply 10, then 20, and move 40 to
    // the front. Kept points hold their order, and the final resize only shrinks, so the capacity
    // remains.
    size_t kept = 0;
    for (size_t i = 0; i < mTimedChanges.size(); ++i)
    {
        const TimedChange change = mTimedChanges[i];
        if (change.frame < frame)
            HostSetParameterFromProcessor(change.paramIdx, change.normalizedValue);
        else
            mTimedChanges[kept++] = change;
    }
    mTimedChanges.resize(kept);
}

void IPlugVST3::HostProcessMidi(const IMidiMsg& msg)
{
    ProcessMidiMsg(msg);
    mMidiToEditor.try_enqueue(msg); // fixed capacity: dropped when the editor falls behind
}

template <class Sample, class Process>
void IPlugVST3::hostProcess(Sample** inputs, Sample** outputs, int nFrames, Process&& process)
{
    // Editor MIDI is drained before the bypass is looked at, so it reaches the plug-in in bypassed
    // blocks too.
    IMidiMsg msg;
    while (mMidiFromUI.try_dequeue(msg))
        ProcessMidiMsg(msg);
    // Without a bypass parameter nothing is ever bypassed, and no delay line needs feeding.
    if (mBypassParam.load(std::memory_order_relaxed) == -1)
    {
        process(inputs, outputs, nFrames);
    }
    else
    {
        const bool bypassed = IsBypassed();
        // Must run before process, which may overwrite the inputs when host buffers are shared. It
        // is fed even while not bypassed, so that switching the bypass on continues from real,
        // correctly delayed input.
        runBypassDelay(inputs, outputs, nFrames, bypassed);
        if (!bypassed)
            process(inputs, outputs, nFrames);
        else
            ApplyParameterChangesBefore(INT64_MAX); // no control period will take them
    }
    // Advanced only after the block, so during processing the count is still the block's first
    // frame, the base that queued offsets were added to.
    mProcessedFrames += std::max(nFrames, 0);
}

void IPlugVST3::HostProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
    hostProcess(inputs, outputs, nFrames,
                [this](sample** in, sample** out, int frames) { ProcessBlock(in, out, frames); });
}

bool IPlugVST3::IsBypassed() const
{
    // Until HostSetProcessing has stored an index, the search below answers instead; a stored -1
    // means not bypassed.
    if (const int index = mBypassParam.load(std::memory_order_relaxed); index != kBypassUnknown)
        return index >= 0 && GetParam(index)->Bool();
    for (int i = 0; i < NParams(); ++i)
    {
        const IParam* param = GetParam(i);
        if (param->GetIsBypass())
            return param->Bool();
    }
    return false;
}

template <class Sample>
void IPlugVST3::runBypassDelay(Sample** inputs, Sample** outputs, int nFrames, bool passOut)
{
    const int nIn = NChannelsConnected(kInput);
    const int nOut = NChannelsConnected(kOutput);
    // A delay of the latency now reported, once the one it replaces can be handed back.
    if (mRetiredBypassDelay.load(std::memory_order_acquire) == nullptr)
        if (BypassDelay* next = mNextBypassDelay.exchange(nullptr, std::memory_order_acq_rel))
        {
            // The slot was just found empty and only the audio thread fills it, so this store
            // cannot lose a delay. While it is still full, the new delay simply waits for a later
            // block, and nothing is freed on the audio thread.
            mRetiredBypassDelay.store(mBypassDelay.release(), std::memory_order_release);
            mBypassDelay.reset(next);
        }
    auto& lines = mBypassDelay->lines;
    const size_t length = lines.empty() ? 0 : lines.front().size();
    size_t position = mBypassDelay->position;
    for (int c = 0; c < nOut; ++c)
    {
        // An output with no matching input gets silence: with one input and two outputs, the
        // second has a null source.
        const Sample* in = c < nIn && inputs ? inputs[c] : nullptr;
        Sample* out = passOut && outputs ? outputs[c] : nullptr;
        if (length == 0)
        {
            // When the host passes the same buffer for input and output, the samples are already
            // in place.
            if (out && in != out)
                for (int i = 0; i < nFrames; ++i)
                    out[i] = in ? in[i] : Sample{0};
            continue;
        }
        auto& line = lines[static_cast<size_t>(c) % lines.size()];
        // Every channel starts from the same saved position and advances by the same frames, so
        // one position serves all lines.
        position = mBypassDelay->position;
        if (!out && static_cast<size_t>(nFrames) >= length)
        {
            // Fed, not played (the plug-in is not bypassed): only the block's last frames
            // stay in the line, oldest first.
            if (in)
                std::copy(in + nFrames - static_cast<int>(length), in + nFrames, line.begin());
            else
                std::fill(line.begin(), line.end(), 0.0);
            // The oldest kept frame is now at the front, where the next read must begin. With a
            // length of 4 and a block of 6, frames 2 to 5 are kept.
            position = 0;
            continue;
        }
        // In runs up to the line's end, so that the usual case (fed, not played: the plug-in is
        // not bypassed) is a plain copy the compiler vectorises.
        for (int i = 0; i < nFrames;)
        {
            // With length 64, position 50 and 32 frames, the first run is 14, the position wraps
            // to 0, and a second run of 18 ends at 18.
            const int run = static_cast<int>(
                std::min<size_t>(static_cast<size_t>(nFrames - i), length - position));
            sample* slot = line.data() + position;
            if (out)
                for (int k = 0; k < run; ++k)
                {
                    const sample delayed = slot[k];
                    slot[k] = in ? in[i + k] : 0.0; // read before out is written: they may alias
                    out[i + k] = static_cast<Sample>(delayed);
                }
            else if (in)
                std::copy(in + i, in + i + run, slot);
            else
                std::fill(slot, slot + run, 0.0);
            i += run;
            position += static_cast<size_t>(run);
            if (position == length)
                position = 0;
        }
    }
    // Written once, after the channel loop; with no outputs connected it keeps its old value.
    mBypassDelay->position = position;
}

void IPlugVST3::HostProcessBlockFloat(float** inputs, float** outputs, int nFrames)
{
    // The delay lines hold sample whatever the buffer type, so 32-bit blocks share the same bypass
    // history, converted on the way out.
    hostProcess(inputs, outputs, nFrames,
                [this](float** in, float** out, int frames)
                { ProcessBlockFloat(in, out, frames); });
}

void IPlugVST3::HostTakeMidiOutput(std::vector<IMidiMsg>& out)
{
    out.insert(out.end(), mMidiOutput.begin(), mMidiOutput.end());
    // clear keeps the capacity, so the next block again appends without allocating.
    mMidiOutput.clear();
}

void IPlugVST3::HostSetParameterFromController(int paramIdx, double normalizedValue)
{
    IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    // Only the editor side hears of this: OnParamChange is not run, and the host, where the change
    // came from, is not called back.
    param->SetNormalized(normalizedValue);
    OnParamChangeUI(paramIdx, kHost);
    SendParameterValueFromDelegate(paramIdx, param->GetNormalized(), true);
}

void IPlugVST3::SetLatency(int samples)
{
    // A negative latency counts as 0, and setting the current value again returns early, which
    // keeps the delay's contents.
    const int latency = std::max(0, samples);
    const int previous = mLatency.exchange(latency);
    if (previous == latency)
        return;
    // Bypassed output lags by exactly the latency the host compensates.
    freeRetiredBypassDelay();
    // The exchange returns a delay no block has taken yet, which can be deleted here: after 64 and
    // then 128 between two blocks, the audio thread only ever sees 128. The new lines start
    // silent.
    delete mNextBypassDelay.exchange(makeBypassDelay(latency).release(), std::memory_order_acq_rel);
    if (mHostCallbacks)
        mLatencyChanged.store(true);
}

void IPlugVST3::HostIdle()
{
    // Emptying this slot is what allows the audio thread to take the next pending delay.
    freeRetiredBypassDelay();
    if (mLatencyChanged.exchange(false) && mHostCallbacks)
        mHostCallbacks->InformHostOfLatencyChange();
    IMidiMsg msg;
    while (mMidiToEditor.try_dequeue(msg))
        SendMidiMsgFromDelegate(msg);
    // The shared flag is cleared before the scan, so a change arriving meanwhile raises it again
    // for the next idle. Several changes to one parameter between idles reach the editor as one,
    // with the latest value.
    if (mAnyChangedInProcess.exchange(false, std::memory_order_acq_rel))
        for (int i = 0; i < NParams(); ++i)
            if (mChangedInProcess[static_cast<size_t>(i)].exchange(false,
                                                                   std::memory_order_acq_rel))
            {
                OnParamChangeUI(i, kHost);
                SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
            }
    // The editor base class is chosen at build time and need not be a web view, hence the run-time
    // test.
    if (auto* webView = dynamic_cast<IWebView*>(this))
        webView->PollWebView();
    // Web view helpers of closed editors end on their own; this notices that they did.
    HelperProcess::ReapClosedHelpers();
    OnIdle();
}

} // namespace iplug
