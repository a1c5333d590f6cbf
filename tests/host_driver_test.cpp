// The in-process host: blocks, buffers, events before each block, and what it records.
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FrameworkTestPlugin.h"
#include "host/HostDriver.h"

using frameworktest::Event;
using frameworktest::kGain;
using frameworktest::kMode;
using frameworktest::TestPlugin;
using iplug::HostDriver;
using iplug::IMidiMsg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// The driver owns the plug-in. The downcast in plugin() is valid because makePlugin() builds a
// TestPlugin.
class Driver : public ::testing::Test
{
protected:
    Driver() : driver(makePlugin()) {}
    // Static because the constructor calls it while the driver is still being built. Tests also
    // use it to create a second host, with another channel layout if needed.
    static std::unique_ptr<iplug::IPlugVST3> makePlugin(const std::string& io = "2-2")
    {
        return std::make_unique<TestPlugin>(frameworktest::testConfig(io));
    }
    TestPlugin& plugin() { return static_cast<TestPlugin&>(driver.plugin()); }
    // The plug-in logs each processed block with its frame count in the index field, so this
    // returns the block lengths in order.
    std::vector<int> blockSizes()
    {
        std::vector<int> sizes;
        for (const auto& e : plugin().eventsOf("block"))
            sizes.push_back(e.index);
        return sizes;
    }
    HostDriver driver;
};

TEST_F(Driver, LongRunsAreSplitIntoBlocksAndAudioComesBackInOrder)
{
    // A run of 2500 frames with blocks of at most 1024 gives 1024 + 1024 + 452. At gain 0.5, frame
    // 1024 must be 512.0. It is the first frame of the second block, where a wrong offset would
    // show. The last frame, 2499, gives 1249.5.
    driver.setProcessing(44100.0, 1024);
    std::vector<double> ramp(2500);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double>(i);
    plugin().outputGain = 0.5;
    const auto out = driver.process({ramp, ramp}, 2500);
    EXPECT_THAT(blockSizes(), ElementsAre(1024, 1024, 452));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[1].size(), 2500u);
    EXPECT_EQ(out[0][0], 0.0);
    EXPECT_EQ(out[1][1024], 512.0);
    EXPECT_EQ(out[1][2499], 1249.5);
}

TEST_F(Driver, MissingInputChannelsAndFramesAreSilentAndNoInputMeansNoBuffers)
{
    // One channel of two frames is supplied for a stereo run of four. The missing two frames and
    // the whole second channel are filled with zeros.
    const auto partial = driver.process({{1.0, 1.0}}, 4);
    EXPECT_THAT(partial[0], ElementsAre(1.0, 1.0, 0.0, 0.0));
    EXPECT_THAT(partial[1], ElementsAre(0.0, 0.0, 0.0, 0.0));

    plugin().outputGain = 0.0; // no input buffers at all: the plug-in writes its own silence
    const auto none = driver.process({}, 3);
    EXPECT_THAT(none[0], ElementsAre(0.0, 0.0, 0.0));
}

TEST_F(Driver, OutputChannelsFollowTheConnectedCount)
{
    driver.setChannelsConnected(iplug::kOutput, 1);
    EXPECT_EQ(driver.process({}, 8).size(), 1u);
    HostDriver mono(makePlugin("1-1"));
    EXPECT_EQ(mono.process({{0.25}}, 1), (std::vector<std::vector<double>>{{0.25}}));
}

TEST_F(Driver, ZeroFramesStillRunsOneEmptyBlock)
{
    // Zero frames still make one call with an empty block, and the result still has both channels,
    // each without samples.
    const auto out = driver.process({}, 0);
    EXPECT_THAT(blockSizes(), ElementsAre(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_THAT(out[0], IsEmpty());
}

TEST_F(Driver, MidiAndAutomationArriveBeforeTheBlockAndMidiOutIsPerCall)
{
    // Both are queued and reach the plug-in ahead of the block, here with the parameter change
    // before the MIDI message.
    driver.automate(kMode, 1.0);
    driver.sendMidi(IMidiMsg(0, 0x90, 60, 100));
    driver.process({}, 16);
    EXPECT_THAT(plugin().events, ElementsAre(Event{"change", kMode, 1.0}, Event{"midi", 60, 0x90},
                                             Event{"block", 16, 0}));
    ASSERT_EQ(driver.midiOutput().size(), 1u);
    EXPECT_EQ(driver.midiOutput()[0].mData2, 100);

    // The second run sends nothing new. The MIDI output is empty again because it covers one call,
    // and the queued change isn't repeated.
    driver.process({}, 16);
    EXPECT_THAT(driver.midiOutput(), IsEmpty());
    EXPECT_THAT(plugin().eventsOf("change"), ElementsAre(Event{"change", kMode, 1.0}));
}

TEST_F(Driver, RampSetsOneValuePerBlock)
{
    // Both ends are included: three blocks from 0 to 1 give 0, 0.5 and 1. The loop runs a fourth
    // block to show that the ramp has ended and adds no further change.
    driver.automateRamp(kGain, 0.0, 1.0, 3);
    for (int i = 0; i < 4; ++i)
        driver.process({}, 8);
    EXPECT_THAT(plugin().eventsOf("change"),
                ElementsAre(Event{"change", kGain, 0.0}, Event{"change", kGain, 0.5},
                            Event{"change", kGain, 1.0}));
    driver.automateRamp(kGain, 0.0, 0.5, 1); // 0.25 of the gain: a whole step
    driver.process({}, 8);
    EXPECT_EQ(plugin().eventsOf("change").back(), (Event{"change", kGain, 0.5}));
}

TEST_F(Driver, RecordsWhatThePluginToldTheHost)
{
    plugin().SendParameterValueFromUI(kGain, 0.5);
    using PE = HostDriver::ParamEvent;
    // One edit in the UI is reported as begin, value and end. In this record, begin and end carry
    // 0.0 and just the middle event has the value.
    EXPECT_THAT(driver.paramEvents(),
                ElementsAre(PE{PE::kBegin, kGain, 0.0}, PE{PE::kInform, kGain, 0.5},
                            PE{PE::kEnd, kGain, 0.0}));

    // The host's refusal becomes the return value, but the request is recorded either way.
    driver.setResizeAnswer(false);
    EXPECT_FALSE(plugin().EditorResizeFromUI(800, 450, true));
    EXPECT_THAT(driver.resizeRequests(), ElementsAre(HostDriver::Size{800, 450}));
    driver.clearRecords();
    EXPECT_THAT(driver.paramEvents(), IsEmpty());
}

TEST_F(Driver, ControllerIdleAndStateReachThePlugin)
{
    driver.setParameterFromController(kMode, 0.25);
    EXPECT_THAT(plugin().events,
                ElementsAre(Event{"ui", kMode, iplug::kHost}, Event{"delegate", kMode, 0.25}));

    driver.sendMidi(IMidiMsg(0, 0xB0, 7, 64));
    driver.process({}, 1);
    // Clears what the block logged, so that the events below come from idle() alone. The
    // controller message was kept until then and is delivered before the idle event.
    plugin().events.clear();
    driver.idle();
    EXPECT_THAT(plugin().events, ElementsAre(Event{"delegateMidi", 7, 0xB0}, Event{"idle", -1, 0}));

    const iplug::IByteChunk state = driver.saveState();
    EXPECT_EQ(state.Size(), 24);
    HostDriver other(makePlugin());
    // Restoring returns 24, equal to the size of the saved state, so all of it was read. The
    // normalised 0.25 set earlier comes back as the plain value 1.0.
    EXPECT_EQ(other.restoreState(state), 24);
    EXPECT_EQ(other.plugin().GetParam(kMode)->Value(), 1.0);
}

} // namespace
