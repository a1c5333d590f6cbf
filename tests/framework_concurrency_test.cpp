// Host automation and MIDI on an audio thread while the main thread saves and restores state,
// sets parameters from the controller and the editor, sends editor MIDI and idles.
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "IPlugVST3.h"
#include "host/HostDriver.h"

namespace
{

constexpr int kParams = 3;

// The counters are atomic because callbacks may come from either thread. Relaxed order is enough,
// as the totals are read only after the audio thread is joined.
class ThreadedPlugin : public iplug::IPlugVST3
{
public:
    ThreadedPlugin() : iplug::IPlugVST3(iplug::InstanceInfo{}, config())
    {
        GetParam(0)->InitDouble("gain", 0.5, 0.0, 1.0, 0.01, "", 0, "",
                                iplug::IParam::ShapePowCurve(3.0));
        GetParam(1)->InitInt("mode", 0, 0, 7);
        GetParam(2)->InitDouble("freq", 100.0, 20.0, 20000.0, 1.0);
    }
    static iplug::Config config()
    {
        iplug::Config c;
        c.nParams = kParams;
        c.channelIOStr = "2-2";
        return c;
    }
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override
    {
        midiSeen.fetch_add(1, std::memory_order_relaxed);
        SendMidiMsg(msg);
    }
    void ProcessBlock(iplug::sample**, iplug::sample** outputs, int nFrames) override
    {
        const double gain = GetParam(0)->Value();
        for (int c = 0; c < NChannelsConnected(iplug::kOutput); ++c)
            for (int i = 0; i < nFrames; ++i)
                outputs[c][i] = gain;
    }
    void OnParamChange(int idx) override
    {
        const iplug::IParam* p = GetParam(idx);
        const double v = p->Value();
        // The range test is negated so that a NaN, which fails both comparisons, counts as bad. A
        // value off its step fails the Constrain test.
        if (!(v >= p->GetMin() && v <= p->GetMax()) || v != p->Constrain(v))
            badValues.fetch_add(1, std::memory_order_relaxed);
    }
    void SendMidiMsgFromDelegate(const iplug::IMidiMsg&) override
    {
        midiToEditor.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> midiSeen{0};
    std::atomic<int> midiToEditor{0};
    std::atomic<int> badValues{0};
};

TEST(FrameworkConcurrency, AutomationMeetsStateAndEditorChanges)
{
    iplug::HostDriver driver(std::make_unique<ThreadedPlugin>());
    auto& plugin = static_cast<ThreadedPlugin&>(driver.plugin());
    driver.setProcessing(48000.0, 64);
    constexpr int kBlocks = 3000;

    std::atomic<bool> audioDone{false};
    std::thread audio(
        [&]
        {
            for (int b = 0; b < kBlocks; ++b)
            {
                // The positions run from 0 to 1, both ends included. 101 and 3 share no factor, so
                // after 303 blocks each parameter has met each position.
                driver.automate(b % kParams, (b % 101) / 100.0);
                driver.sendMidi(iplug::IMidiMsg(0, 0x90, 60, static_cast<uint8_t>(b % 128)));
                driver.process({}, 64);
            }
            audioDone = true;
        });

    int badChunks = 0;
    int rounds = 0;
    // At least ten rounds run even when the audio thread finishes first.
    while (!audioDone || rounds < 10)
    {
        const iplug::IByteChunk state = driver.saveState();
        // One double per parameter: 24 bytes for three.
        if (state.Size() != kParams * 8)
            ++badChunks;
        for (int i = 0; i < kParams && state.Size() == kParams * 8; ++i)
        {
            double v;
            std::memcpy(&v, state.GetData() + i * 8, sizeof v);
            const iplug::IParam* p = plugin.GetParam(i);
            // The values as they were set: whole numbers within the range, between steps too.
            if (!(v >= p->GetMin() && v <= p->GetMax()))
                ++badChunks;
        }
        // The controller and the editor change neighbouring parameters, never the same one within
        // a round.
        driver.setParameterFromController(rounds % kParams, 0.3);
        plugin.SendParameterValueFromUI((rounds + 1) % kParams, 0.7);
        plugin.SendMidiMsgFromUI(iplug::IMidiMsg(0, 0xB0, 1, 2));
        // The state was saved before this round's two edits, so restoring it puts older values
        // over them while automation may still be running.
        if (rounds % 4 == 0)
            driver.restoreState(state);
        driver.idle();
        ++rounds;
    }
    // The join comes first: the next process call runs on this thread and must not overlap the
    // audio loop's.
    audio.join();
    driver.process({}, 64); // the last editor MIDI reaches the plug-in
    driver.idle();

    EXPECT_EQ(badChunks, 0);
    EXPECT_EQ(plugin.badValues.load(), 0);
    // Every host note and every editor message reached the plug-in.
    EXPECT_EQ(plugin.midiSeen.load(), kBlocks + rounds);
    // Host notes sent on by ProcessMidiMsg reach the editor. The editor's own messages must not
    // come back to it, or the count would be higher by rounds.
    EXPECT_EQ(plugin.midiToEditor.load(), kBlocks);
}

} // namespace
