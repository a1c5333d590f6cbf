// The plug-in base: configuration, MIDI paths, parameter changes from each side, saved state.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FrameworkTestPlugin.h"
#include "webview/RecordingWebViewBackend.h"

using frameworktest::Event;
using frameworktest::kFreq;
using frameworktest::kGain;
using frameworktest::kMode;
using frameworktest::TestPlugin;
using iplug::IMidiMsg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Stands in for the host. Each callback adds one line of text to the same list, so a test can
// compare the order across different kinds of call and not just how many there were.
struct HostRecord : iplug::IHostCallbacks
{
    void BeginInformHostOfParamChange(int idx) override { calls.push_back("begin " + num(idx)); }
    void InformHostOfParamChange(int idx, double value) override
    {
        // std::to_string prints six decimals, so a value of 0.65 is recorded as "0.650000"; the
        // expected texts below depend on that.
        calls.push_back("inform " + num(idx) + " " + std::to_string(value));
    }
    void EndInformHostOfParamChange(int idx) override { calls.push_back("end " + num(idx)); }
    bool ResizeHostView(int w, int h) override
    {
        // The request is recorded before the answer is given, so a refused resize shows up in
        // calls as well.
        calls.push_back("resize " + num(w) + "x" + num(h));
        return resizeAnswer;
    }
    static std::string num(int v) { return std::to_string(v); }
    std::vector<std::string> calls;
    bool resizeAnswer = true;
};

// One row of the parser table. in and out are compared only when ok is true, so the zeros in the
// failing rows are just filler.
struct ChannelCase
{
    const char* text;
    bool ok;
    int in, out;
};

TEST(ChannelIO, ParsesOneInputOutputPair)
{
    // Spaces around the pair are accepted, but text after it is not ("2-2x", "1-1 4-4"). The last
    // row has twenty digits, more than a 64-bit integer holds, so it must fail as a number and not
    // wrap round to a small count.
    const ChannelCase cases[] = {{"2-2", true, 2, 2},    {"1-2", true, 1, 2},
                                 {" 0-2 ", true, 0, 2},  {"8-8", true, 8, 8},
                                 {"", false, 0, 0},      {"2", false, 0, 0},
                                 {"2-", false, 0, 0},    {"-2", false, 0, 0},
                                 {"a-b", false, 0, 0},   {"1-1 4-4", false, 0, 0},
                                 {"1.5-2", false, 0, 0}, {"2-2x", false, 0, 0},
                                 {"999-2", false, 0, 0}, {"99999999999999999999-2", false, 0, 0}};
    for (const auto& c : cases)
    {
        // -7 is a value that no row expects, so a successful parse must have written both numbers,
        // and a failed one must have left the input count as it was.
        int in = -7, out = -7;
        EXPECT_EQ(iplug::ParseChannelIOStr(c.text, in, out), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(in, c.in) << c.text;
            EXPECT_EQ(out, c.out) << c.text;
        }
        else
        {
            EXPECT_EQ(in, -7) << c.text;
        }
    }
}

TEST(ChannelIO, ConfigDecidesBusesAndBadTextFallsBackToStereo)
{
    // One input and two outputs: the two directions differ, so swapping them would be noticed.
    TestPlugin mono(frameworktest::testConfig("1-2"));
    EXPECT_EQ(mono.MaxNChannels(iplug::kInput), 1);
    EXPECT_EQ(mono.NChannelsConnected(iplug::kInput), 1);
    EXPECT_EQ(mono.NChannelsConnected(iplug::kOutput), 2);

    // "stereo" is not a pair of numbers, so the plug-in starts with two channels each way instead
    // of failing to construct.
    TestPlugin broken(frameworktest::testConfig("stereo"));
    EXPECT_EQ(broken.MaxNChannels(iplug::kInput), 2);
    EXPECT_EQ(broken.MaxNChannels(iplug::kOutput), 2);
    EXPECT_EQ(broken.NChannelsConnected(iplug::kInput), 2);

    // The connected count may drop below what the bus offers: 1 is taken as given, while 9 below
    // is cut to the 2 of the output bus.
    broken.HostSetChannelsConnected(iplug::kOutput, 1);
    EXPECT_EQ(broken.NChannelsConnected(iplug::kOutput), 1);
    broken.HostSetChannelsConnected(iplug::kOutput, 9); // never more than the buses
    EXPECT_EQ(broken.NChannelsConnected(iplug::kOutput), 2);
}

TEST(Processing, SampleRateDefaultsUntilTheHostSetsItAndResetFollowsChanges)
{
    TestPlugin plugin;
    // Read before any HostSetProcessing call, so this is the value a plug-in sees if it asks too
    // early.
    EXPECT_EQ(plugin.GetSampleRate(), 48000.0);
    plugin.HostSetProcessing(44100.0, 512);
    // Repeating the same rate and block size must not cause a second reset. The third call changes
    // only the block size, from 512 to 256, and that alone is enough for one.
    plugin.HostSetProcessing(44100.0, 512);
    plugin.HostSetProcessing(44100.0, 256);
    EXPECT_EQ(plugin.GetSampleRate(), 44100.0);
    EXPECT_THAT(plugin.eventsOf("reset"),
                ElementsAre(Event{"reset", 512, 44100.0}, Event{"reset", 256, 44100.0}));
}

TEST(Midi, HostMidiThenEditorMidiReachProcessMidiMsgBeforeTheBlock)
{
    TestPlugin plugin;
    // Queued first but delivered second: the editor's message waits for the next block, while the
    // host's message is handed over ahead of it. A midi event holds the first data byte, then the
    // status byte.
    plugin.SendMidiMsgFromUI(IMidiMsg(0, 0x90, 60, 100));
    plugin.HostProcessMidi(IMidiMsg(0, 0xB0, 7, 64));
    plugin.HostProcessBlock(nullptr, nullptr, 0);
    plugin.SendMidiMsgFromUI(IMidiMsg(0, 0x80, 61, 0)); // too late for that block
    EXPECT_THAT(plugin.events,
                ElementsAre(Event{"midi", 7, 0xB0}, Event{"midi", 60, 0x90}, Event{"block", 0, 0}));
    plugin.HostProcessBlock(nullptr, nullptr, 0);
    // Events 0 to 2 belong to the first block, so index 3 is the late editor message, delivered at
    // the start of the second block.
    EXPECT_EQ(plugin.events.at(3), (Event{"midi", 61, 0x80}));
}

TEST(Midi, SentMidiIsTakenOncePerBlock)
{
    TestPlugin plugin;
    // The test plug-in sends on what it receives, which is why messages put in here can be taken
    // as output below. Their offsets in the block, 3 and 5, go with them.
    plugin.HostProcessMidi(IMidiMsg(3, 0x90, 60, 100));
    plugin.HostProcessMidi(IMidiMsg(5, 0xC0, 5, 0));
    std::vector<IMidiMsg> out;
    plugin.HostTakeMidiOutput(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].mOffset, 3);
    EXPECT_EQ(out[0].mStatus, 0x90);
    EXPECT_EQ(out[0].mData2, 100);
    EXPECT_EQ(out[1].mStatus, 0xC0);
    std::vector<IMidiMsg> again;
    // Taking the output also empties the queue; otherwise the host would get the same notes again
    // with the next block.
    plugin.HostTakeMidiOutput(again);
    EXPECT_THAT(again, IsEmpty());
}

TEST(Midi, OutputBeyondTheBlockCapacityIsRefused)
{
    TestPlugin plugin;
    // Fills the queue exactly to its limit. ASSERT stops the test at the first refusal, since the
    // checks below mean nothing unless the queue is full.
    for (int i = 0; i < iplug::kMaxMidiOutputPerBlock; ++i)
        ASSERT_TRUE(plugin.SendMidiMsg(IMidiMsg(i, 0x90, 60, 1)));
    // The extra message is reported as refused and is not stored: the size taken below is still
    // the limit, so no older message was pushed out for it either.
    EXPECT_FALSE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 60, 1)));
    std::vector<IMidiMsg> out;
    plugin.HostTakeMidiOutput(out);
    EXPECT_EQ(out.size(), static_cast<size_t>(iplug::kMaxMidiOutputPerBlock));
    // Taking the output made room, so sending works again without a block having been processed.
    EXPECT_TRUE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 60, 1)));
}

TEST(Idle, HostMidiGoesToTheEditorInOrderBeforeOnIdle)
{
    // Declared before the plug-in so that it is there when the window opens, and so that it
    // outlives the plug-in, as locals are destroyed in reverse order.
    iplug::ScopedRecordingWebView webView;
    TestPlugin plugin;
    plugin.OpenWindow(nullptr);
    plugin.HostProcessMidi(IMidiMsg(0, 0x90, 60, 100));
    plugin.HostProcessMidi(IMidiMsg(0, 0x80, 60, 0));
    // Drops the events recorded while the messages were passing through the audio side, so only
    // what HostIdle itself does is compared.
    plugin.events.clear();
    plugin.HostIdle();
    EXPECT_THAT(plugin.events, ElementsAre(Event{"delegateMidi", 60, 0x90},
                                           Event{"delegateMidi", 60, 0x80}, Event{"idle", -1, 0}));
    // Checked before the second HostIdle, because each idle call polls the web view again.
    EXPECT_EQ(webView->pollCount, 1);
    plugin.events.clear();
    // The first idle emptied the queue, so this one has only its own OnIdle call to make.
    plugin.HostIdle();
    EXPECT_THAT(plugin.events, ElementsAre(Event{"idle", -1, 0}));
}

TEST(Parameters, ChangeFromTheEditorInformsTheHostThenNotifies)
{
    TestPlugin plugin;
    HostRecord host;
    plugin.SetHostCallbacks(&host);
    // Kept as the editor sent it; the plug-in gets the step of the fourth of five parts.
    plugin.SendParameterValueFromUI(kMode, 0.65);
    // The parameter runs from 0 to 4, and 0.65 lies in the part from 0.6 to 0.8, which gives 3.
    // The host and the change event still get 0.65, not the 0.75 that step 3 would give when
    // normalized.
    EXPECT_DOUBLE_EQ(plugin.GetParam(kMode)->Value(), 3.0);
    EXPECT_THAT(host.calls, ElementsAre("begin 1", "inform 1 0.650000", "end 1"));
    EXPECT_THAT(plugin.events,
                ElementsAre(Event{"change", kMode, 0.65}, Event{"ui", kMode, iplug::kUI}));
}

TEST(Parameters, ChangeFromTheEditorWithABadIndexIsIgnored)
{
    TestPlugin plugin;
    HostRecord host;
    plugin.SetHostCallbacks(&host);
    // The two indices just outside the valid range: one below the first parameter and one past the
    // last.
    plugin.SendParameterValueFromUI(-1, 0.5);
    plugin.SendParameterValueFromUI(frameworktest::kNumParams, 0.5);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_THAT(plugin.events, IsEmpty());
}

TEST(Parameters, EachHostSideReachesItsOwnCallbacks)
{
    TestPlugin plugin;
    // A change from the processor calls only the parameter-change callback. The editor's callbacks
    // are left for the next idle, as the test of changes inside the audio call shows.
    plugin.HostSetParameterFromProcessor(kGain, 0.5);
    EXPECT_DOUBLE_EQ(plugin.GetParam(kGain)->Value(), 0.25); // pow curve 2
    EXPECT_THAT(plugin.events, ElementsAre(Event{"change", kGain, 0.5}));

    plugin.events.clear();
    // The controller side is the mirror image: the UI and delegate callbacks run at once and no
    // change event appears. The delegate event carries 1.0, so the clamped value is passed on and
    // not the 2.0 that came in.
    plugin.HostSetParameterFromController(kFreq, 2.0); // clamped to the top
    EXPECT_DOUBLE_EQ(plugin.GetParam(kFreq)->Value(), 20000.0);
    EXPECT_THAT(plugin.events,
                ElementsAre(Event{"ui", kFreq, iplug::kHost}, Event{"delegate", kFreq, 1.0}));

    plugin.events.clear();
    // With three parameters, 7 and -2 are both out of range, and each entry point has to check for
    // itself.
    plugin.HostSetParameterFromProcessor(7, 0.5);
    plugin.HostSetParameterFromController(-2, 0.5);
    EXPECT_THAT(plugin.events, IsEmpty());
}

TEST(Parameters, AGestureFromTheEditorIsOneEditForTheHost)
{
    TestPlugin plugin;
    HostRecord host;
    plugin.SetHostCallbacks(&host);
    // From here until the matching end, the editor's values reach the host without a begin and end
    // of their own, so the host sees a drag as one edit.
    plugin.BeginInformHostOfParamChangeFromUI(kMode);
    plugin.BeginInformHostOfParamChangeFromUI(kMode); // a second press before the release
    plugin.SendParameterValueFromUI(kMode, 0.25);
    plugin.SendParameterValueFromUI(kMode, 0.5);
    plugin.EndInformHostOfParamChangeFromUI(kMode);
    plugin.EndInformHostOfParamChangeFromUI(kMode); // a release without a press
    EXPECT_THAT(host.calls,
                ElementsAre("begin 1", "inform 1 0.250000", "inform 1 0.500000", "end 1"));
    EXPECT_THAT(plugin.eventsOf("ui"),
                ElementsAre(Event{"ui", kMode, iplug::kUI}, Event{"ui", kMode, iplug::kUI}));

    // Outside a gesture each change is an edit of its own again; bad indices change nothing.
    host.calls.clear();
    // A bad index must not open a gesture: the change to kMode after it still gets its own begin
    // and end.
    plugin.BeginInformHostOfParamChangeFromUI(-1);
    plugin.EndInformHostOfParamChangeFromUI(frameworktest::kNumParams);
    plugin.SendParameterValueFromUI(kMode, 0.75);
    EXPECT_THAT(host.calls, ElementsAre("begin 1", "inform 1 0.750000", "end 1"));

    // Gestures the editor left open (it closed during a drag) are ended.
    host.calls.clear();
    plugin.BeginInformHostOfParamChangeFromUI(kGain);
    plugin.BeginInformHostOfParamChangeFromUI(kFreq);
    // Each open gesture is ended once and its mark cleared, so the second call finds nothing left
    // to end.
    plugin.EndAllParamGesturesFromUI();
    plugin.EndAllParamGesturesFromUI();
    EXPECT_THAT(host.calls, ElementsAre("begin 0", "begin 2", "end 0", "end 2"));
}

TEST(Parameters, ChangesInsideTheAudioCallReachTheEditorAtTheNextIdle)
{
    TestPlugin plugin;
    // Two changes to the same parameter before an idle become one notification. Only the fact that
    // it changed is kept for the editor, along with the latest value, here 0.75.
    plugin.HostSetParameterFromProcessor(kMode, 0.25);
    plugin.HostSetParameterFromProcessor(kMode, 0.75); // the editor needs only the last
    plugin.HostSetParameterFromProcessor(kFreq, 1.0);
    EXPECT_THAT(plugin.eventsOf("ui"), IsEmpty());
    EXPECT_THAT(plugin.eventsOf("delegate"), IsEmpty());

    // Delivers what is pending, one ui and one delegate event for each changed parameter. kGain
    // was not touched and so is absent.
    plugin.HostIdle();
    EXPECT_THAT(plugin.eventsOf("ui"),
                ElementsAre(Event{"ui", kMode, iplug::kHost}, Event{"ui", kFreq, iplug::kHost}));
    EXPECT_THAT(plugin.eventsOf("delegate"),
                ElementsAre(Event{"delegate", kMode, 0.75}, Event{"delegate", kFreq, 1.0}));

    plugin.events.clear();
    // The pending marks were cleared on delivery; if they stayed set, every idle would send the
    // same values to the editor again.
    plugin.HostIdle();
    EXPECT_THAT(plugin.events, ElementsAre(Event{"idle", -1, 0}));
}

// Runs one block of the given input through the plug-in; returns the first output channel.
std::vector<iplug::sample> runBlock(TestPlugin& plugin, std::vector<iplug::sample> left)
{
    // The right channel is silent, so tests that use this helper check the left channel only.
    std::vector<iplug::sample> right(left.size(), 0.0);
    // The outputs start at -9, which none of the tests expect, so a sample that was not written
    // stands out.
    std::vector<iplug::sample> outLeft(left.size(), -9.0), outRight(left.size(), -9.0);
    iplug::sample* inputs[] = {left.data(), right.data()};
    iplug::sample* outputs[] = {outLeft.data(), outRight.data()};
    plugin.HostProcessBlock(inputs, outputs, static_cast<int>(left.size()));
    return outLeft;
}

TEST(Bypass, TheBypassParameterPassesTheInputThroughDelayedByTheLatency)
{
    for (const int latency : {0, 2})
    {
        // The latency is passed in with the configuration at construction, so each case builds a
        // plug-in of its own.
        iplug::Config config = frameworktest::testConfig();
        config.latency = latency;
        TestPlugin plugin(config);
        // Turns kMode into a switch from 0 to 1 that carries the bypass flag. Its default is 0, so
        // the plug-in starts in effect.
        plugin.GetParam(kMode)->InitInt("bypass", 0, 0, 1, "", iplug::IParam::kFlagBypass);
        // Halving the level makes processed sound differ from sound passed through: 1 becomes 0.5
        // when processed and stays 1 when bypassed.
        plugin.outputGain = 0.5;
        EXPECT_TRUE(plugin.GetParam(kMode)->GetIsBypass());
        EXPECT_FALSE(plugin.IsBypassed());

        // This block has to run before bypass is switched on, because it fills the delay line. The
        // processed output itself is the same for both latencies.
        EXPECT_THAT(runBlock(plugin, {1, 2, 3, 4}), ElementsAre(0.5, 1, 1.5, 2)) << latency;
        plugin.HostSetParameterFromProcessor(kMode, 1.0);
        EXPECT_TRUE(plugin.IsBypassed());
        plugin.events.clear();
        // With a latency of 2, the last two samples of the previous block, 3 and 4, come out
        // first, then 5 and 6; 7 and 8 stay in the line.
        const auto bypassed = runBlock(plugin, {5, 6, 7, 8});
        // With a latency, the delay line kept the input while the plug-in was in effect.
        const std::vector<iplug::sample> expected = latency == 0
                                                        ? std::vector<iplug::sample>{5, 6, 7, 8}
                                                        : std::vector<iplug::sample>{3, 4, 5, 6};
        EXPECT_EQ(bypassed, expected) << latency;
        // While bypassed, the plug-in's own block processing is not called at all, rather than
        // called and its result replaced.
        EXPECT_THAT(plugin.eventsOf("block"), IsEmpty()) << latency;
    }

    // In place, as hosts may call it: the input buffers are the output buffers.
    TestPlugin plugin;
    // The default of 1 starts the plug-in bypassed, so no parameter change is needed first.
    plugin.GetParam(kMode)->InitInt("bypass", 1, 0, 1, "", iplug::IParam::kFlagBypass);
    std::vector<iplug::sample> left{1, 2}, right{3, 4};
    iplug::sample* buffers[] = {left.data(), right.data()};
    // The same pointers serve as input and output, so clearing the outputs before copying would
    // lose the sound.
    plugin.HostProcessBlock(buffers, buffers, 2);
    EXPECT_THAT(left, ElementsAre(1, 2));
    EXPECT_THAT(right, ElementsAre(3, 4));
}

// Builds saved state by hand: optional padding bytes, then each value as a raw double, which is
// the layout that the first state test checks.
iplug::IByteChunk chunkOf(std::initializer_list<double> values, int prefixBytes = 0)
{
    iplug::IByteChunk chunk;
    for (int i = 0; i < prefixBytes; ++i)
    {
        const char pad = 'p';
        // Put takes the size from the pointed-to type, so a char adds one byte and a double below
        // adds eight.
        chunk.Put(&pad);
    }
    for (double v : values)
        chunk.Put(&v);
    return chunk;
}

TEST(State, EveryValueIsSavedAsADoubleInIndexOrder)
{
    TestPlugin plugin;
    plugin.GetParam(kGain)->Set(0.75);
    plugin.GetParam(kMode)->Set(3);
    plugin.GetParam(kFreq)->Set(440.0);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plugin.HostGetState(chunk));
    // Three parameters of 8 bytes each, with no header or count in front.
    ASSERT_EQ(chunk.Size(), 24);
    double raw[3];
    // Copied out instead of read through a cast pointer, because the bytes in the chunk need not
    // be aligned for a double.
    std::memcpy(raw, chunk.GetData(), sizeof raw);
    // The real values are saved, not the normalized ones: 440 stays 440 and is not turned into a
    // position between 0 and 1.
    EXPECT_EQ(raw[0], 0.75);
    EXPECT_EQ(raw[1], 3.0);
    EXPECT_EQ(raw[2], 440.0);

    TestPlugin restored;
    EXPECT_EQ(restored.HostSetState(chunk), 24);
    EXPECT_EQ(restored.GetParam(kGain)->Value(), 0.75);
    EXPECT_EQ(restored.GetParam(kMode)->Value(), 3.0);
    EXPECT_EQ(restored.GetParam(kFreq)->Value(), 440.0);
}

TEST(State, RestoreReadsFromTheStartPositionAndReturnsTheEnd)
{
    TestPlugin plugin;
    // Reading starts after the 4 padding bytes, and the result is the position behind the last
    // value: 4 + 3 * 8 = 28.
    EXPECT_EQ(plugin.UnserializeParams(chunkOf({0.1, 2.0, 50.0}, 4), 4), 28);
    EXPECT_EQ(plugin.GetParam(kGain)->Value(), 0.1);
    EXPECT_EQ(plugin.GetParam(kFreq)->Value(), 50.0);
}

TEST(State, RestoredValuesAreSteppedAndClamped)
{
    TestPlugin plugin;
    // Finite values outside the range are corrected and not refused: 7 becomes the maximum 1, 2.6
    // goes to the nearest step 3, and -100 becomes the minimum 20.
    EXPECT_EQ(plugin.HostSetState(chunkOf({7.0, 2.6, -100.0})), 24);
    EXPECT_EQ(plugin.GetParam(kGain)->Value(), 1.0);
    EXPECT_EQ(plugin.GetParam(kMode)->Value(), 3.0);
    EXPECT_EQ(plugin.GetParam(kFreq)->Value(), 20.0);
}

TEST(State, AChunkThatCannotBeReadWhollyChangesNothingAndFails)
{
    struct Case
    {
        const char* what;
        iplug::IByteChunk chunk;
        int startPos;
    };
    // In the "not a number" and "infinite" rows the bad value comes after valid ones, so a restore
    // that stored values while still reading would be caught by the check on kGain. "short" holds
    // 16 of the 24 bytes needed.
    const Case cases[] = {
        {"short", chunkOf({0.5, 4.0}), 0},
        {"empty", iplug::IByteChunk(), 0},
        {"not a number", chunkOf({0.5, std::nan(""), 30.0}), 0},
        {"infinite", chunkOf({0.5, 1.0, HUGE_VAL}), 0},
        {"before the start", chunkOf({0.5, 1.0, 30.0}), -4},
    };
    for (const auto& c : cases)
    {
        TestPlugin plugin;
        // Neither the 0.5 in the chunks nor left to the default, so an overwritten value shows.
        // The other two parameters keep their defaults, 1 and 1000.
        plugin.GetParam(kGain)->Set(0.25);
        EXPECT_EQ(plugin.UnserializeParams(c.chunk, c.startPos), -1) << c.what;
        EXPECT_EQ(plugin.GetParam(kGain)->Value(), 0.25) << c.what;
        EXPECT_EQ(plugin.GetParam(kMode)->Value(), 1.0) << c.what;
        EXPECT_EQ(plugin.GetParam(kFreq)->Value(), 1000.0) << c.what;
        EXPECT_THAT(plugin.events, IsEmpty()) << c.what;
    }
}

TEST(State, RestoreNotifiesEveryParameterInOrderAfterAllAreSet)
{
    TestPlugin plugin;
    // Zero means "not seen yet"; it lies below the parameter's minimum of 20, so it cannot be
    // mistaken for a real value.
    double freqSeenAtFirstChange = 0;
    plugin.onParamChangeHook = [&](int idx)
    {
        // kGain is notified first and kFreq is stored last. Seeing 20 here instead of the default
        // 1000 proves that all values were in place before the first callback, so a callback may
        // read other parameters.
        if (idx == kGain && freqSeenAtFirstChange == 0)
            freqSeenAtFirstChange = plugin.GetParam(kFreq)->Value();
    };
    plugin.HostSetState(chunkOf({1.0, 2.0, 20.0}));
    EXPECT_EQ(freqSeenAtFirstChange, 20.0);
    const double recall = iplug::kPresetRecall;
    // The change and delegate events carry normalized values: 2 on the range 0 to 4 is 0.5, and
    // 20, the bottom of its range, is 0.
    EXPECT_THAT(plugin.events,
                ElementsAre(Event{"change", kGain, 1.0}, Event{"ui", kGain, recall},
                            Event{"delegate", kGain, 1.0}, Event{"change", kMode, 0.5},
                            Event{"ui", kMode, recall}, Event{"delegate", kMode, 0.5},
                            Event{"change", kFreq, 0.0}, Event{"ui", kFreq, recall},
                            Event{"delegate", kFreq, 0.0}));
}

TEST(EditorSize, StartsAtTheConfiguredSizeAndAsksTheHostOnlyForChanges)
{
    TestPlugin plugin;
    HostRecord host;
    plugin.SetHostCallbacks(&host);
    EXPECT_EQ(plugin.GetEditorWidth(), 600);
    EXPECT_EQ(plugin.GetEditorHeight(), 600);

    EXPECT_TRUE(plugin.EditorResizeFromUI(600, 600, true)); // unchanged: nothing to ask
    // With false as the last argument the new size is stored without the host being asked.
    EXPECT_TRUE(plugin.EditorResizeFromUI(700, 500, false));
    EXPECT_EQ(plugin.GetEditorWidth(), 700);
    EXPECT_THAT(host.calls, IsEmpty());

    host.resizeAnswer = false;
    // The host's refusal is returned to the caller, yet the editor size read below is the
    // requested 800 by 450 and not the earlier 700 by 500.
    EXPECT_FALSE(plugin.EditorResizeFromUI(800, 450, true));
    EXPECT_THAT(host.calls, ElementsAre("resize 800x450"));
    EXPECT_EQ(plugin.GetEditorWidth(), 800);
    EXPECT_EQ(plugin.GetEditorHeight(), 450);
}

} // namespace
