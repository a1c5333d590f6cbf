#pragma once
// An in-process host for one plug-in: tests and the offline renderer drive a plug-in through
// it as a VST 3 host would, and read back what the plug-in told the host.
//
// Audio side (one thread): sendMidi, automate, automateRamp, process, midiOutput.
// Main side (one other thread): setParameterFromController, idle, saveState, restoreState and
// the editor calls on plugin(). The records of host callbacks belong to the main side.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "IPlugVST3.h"

namespace iplug
{

class HostDriver : public IHostCallbacks
{
public:
    // What the plug-in told the host about a parameter.
    struct ParamEvent
    {
        enum Kind
        {
            kBegin,
            kInform,
            kEnd
        };
        Kind kind;
        int paramIdx;
        double normalizedValue; // kInform only
        bool operator==(const ParamEvent&) const = default;
    };

    struct Size
    {
        int width;
        int height;
        bool operator==(const Size&) const = default;
    };

    // Takes the plug-in and becomes its host; plugin must not be null.
    explicit HostDriver(std::unique_ptr<IPlugVST3> plugin);
    ~HostDriver() override;
    HostDriver(const HostDriver&) = delete;
    HostDriver& operator=(const HostDriver&) = delete;

    IPlugVST3& plugin() { return *mPlugin; }
    const IPlugVST3& plugin() const { return *mPlugin; }

    void setProcessing(double sampleRate, int maxBlockSize);
    void setChannelsConnected(ERoute direction, int nChannels);

    // Applied before the next block, in the order given.
    void sendMidi(const IMidiMsg& msg);
    void automate(int paramIdx, double normalizedValue);
    // One value per coming block, from `from` in the next block to `to` after nBlocks blocks
    // (nBlocks < 2 sets `to` in the next block).
    void automateRamp(int paramIdx, double from, double to, int nBlocks);

    // Runs nFrames frames, split into blocks of at most the maximum block size. inputs holds
    // one vector per input channel (missing channels and frames read as silence); empty means
    // the host supplies no input buffers. Returns one vector of nFrames per connected output.
    std::vector<std::vector<double>> process(const std::vector<std::vector<double>>& inputs,
                                             int nFrames);
    // MIDI the plug-in sent during the last process call.
    const std::vector<IMidiMsg>& midiOutput() const { return mMidiOutput; }

    void setParameterFromController(int paramIdx, double normalizedValue);
    void idle();
    IByteChunk saveState() const;
    int restoreState(const IByteChunk& chunk);

    // Host callback records.
    const std::vector<ParamEvent>& paramEvents() const { return mParamEvents; }
    const std::vector<Size>& resizeRequests() const { return mResizeRequests; }
    void clearRecords();
    // The answer given to the plug-in's resize requests.
    void setResizeAnswer(bool accept) { mResizeAnswer = accept; }

    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    bool ResizeHostView(int width, int height) override;

private:
    struct Automation
    {
        int paramIdx;
        double normalizedValue;
    };

    void applyPendingEvents();
    void runBlock(int frameOffset, int nFrames, const std::vector<std::vector<double>>& inputs,
                  bool hostHasInput);

    std::unique_ptr<IPlugVST3> mPlugin;
    int mMaxBlockSize = kDefaultBlockSize;

    std::vector<IMidiMsg> mPendingMidi;
    std::vector<Automation> mPendingAutomation;
    std::vector<std::deque<double>> mRamps; // per parameter, one value per block
    std::vector<IMidiMsg> mMidiOutput;

    std::vector<std::vector<sample>> mInputBuffers;
    std::vector<std::vector<sample>> mOutputBuffers;
    std::vector<sample*> mInputPointers;
    std::vector<sample*> mOutputPointers;

    std::vector<ParamEvent> mParamEvents;
    std::vector<Size> mResizeRequests;
    bool mResizeAnswer = true;
};

} // namespace iplug
