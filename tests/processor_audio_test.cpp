// Host audio through Csound: control periods across host blocks, latency, 0dBFS scaling, bus
// modes, silence after a failed compile or the end of the score.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;
using testing::Each;
using testing::HasSubstr;

// Copies both inputs to the outputs unchanged, so all that differs between input and output comes
// from the plugin's own buffering.
const std::string passThrough = "instr 1\na1, a2 ins\nouts a1, a2\nendin\n";

TEST(ProcessorAudio, ImpulseComesOutExactlyKsmpsFramesLater)
{
    for (const int ksmps : {16, 32, 64})
    {
        TestProduct product(
            makeOrchestraCsd(sectionWith(""), passThrough,
                             "ksmps = " + std::to_string(ksmps) + "\nnchnls = 2\n0dbfs = 1\n"));
        auto host = product.host();
        auto* plugin = &zorvaneOf(*host);
        ASSERT_EQ(plugin->engine.ksmps, ksmps);

        // Blocks of 100 frames are no multiple of 16, 32 or 64, so control periods run across
        // block borders. A period is performed only once its input is complete, which delays the
        // impulse from frame 0 to frame ksmps. The second channel stays at 0, which shows that the
        // channels are not mixed up.
        Planar input = silence(2, 512);
        input[0][0] = 1.0;
        const Planar output = processInBlocks(*host, input, 100);
        for (int i = 0; i < 512; ++i)
        {
            EXPECT_EQ(output[0][static_cast<size_t>(i)], i == ksmps ? 1.0 : 0.0)
                << "ksmps " << ksmps << " frame " << i;
            EXPECT_EQ(output[1][static_cast<size_t>(i)], 0.0);
        }
    }
}

TEST(ProcessorAudio, ControlPeriodsRunEveryKsmpsFramesWhateverTheBlocks)
{
    // Each performance step outputs its own count, so the output shows where steps ran.
    const std::string counter = "instr 1\nkCount init 0\nkCount += 1\naOut = kCount\n"
                                "outs aOut, aOut\nendin\n";
    TestProduct product(makeOrchestraCsd(sectionWith(""), counter));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    ASSERT_EQ(plugin->engine.ksmps, 32);

    // Blocks of 48 frames end in the middle of a 32-frame period. Integer division gives the
    // expected count: frames 0 to 31 hold 0, from before the first step, 32 to 63 hold 1 and 64 to
    // 95 hold 2.
    const Planar output = processInBlocks(*host, silence(2, 96), 48);
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ(output[0][static_cast<size_t>(i)], i / 32) << "frame " << i;
    // The third period is full but not yet performed. That happens when another frame arrives, so
    // the position rests at 32 and does not return to 0.
    EXPECT_EQ(plugin->ksmpsPosition, 32);

    // A block of no frames changes nothing.
    processInBlocks(*host, silence(2, 0), 48);
    EXPECT_EQ(plugin->ksmpsPosition, 32);
    // This single frame sets off the third step, whose count comes out at once.
    const Planar next = processInBlocks(*host, silence(2, 1), 1);
    EXPECT_EQ(next[0][0], 3.0);
}

TEST(ProcessorAudio, SamplesAreScaledByZeroDbfs)
{
    // The left output is a constant and the channel "seen" records the input, so each direction is
    // checked by itself. The right output passes through both, where two opposite errors would
    // cancel out.
    const std::string orchestra = "instr 1\na1, a2 ins\nkIn downsamp a1\nchnset kIn, \"seen\"\n"
                                  "aConst = 16384\nouts aConst, a1\nendin\n";
    TestProduct product(
        makeOrchestraCsd(sectionWith(""), orchestra, "ksmps = 32\nnchnls = 2\n0dbfs = 32768\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    ASSERT_EQ(plugin->engine.zeroDbfs, 32768.0);

    Planar input = silence(2, 64);
    std::fill(input[0].begin(), input[0].end(), 0.5);
    const Planar output = processInBlocks(*host, input, 64);
    // Frame 40 lies behind the 32 frames of latency. 16384 / 32768 gives 0.5 on the way out, and
    // 0.5 * 32768 gives 16384 on the way in.
    EXPECT_DOUBLE_EQ(output[0][40], 0.5);
    EXPECT_DOUBLE_EQ(output[1][40], 0.5);
    EXPECT_DOUBLE_EQ(csoundGetControlChannel(plugin->engine.csound, "seen", nullptr), 16384.0);
}

TEST(ProcessorAudio, MoreThanTwoChannelsAreScaledByZeroDbfsToo)
{
    // Three channels take the copy that works channel by channel.
    const std::string orchestra = "instr 1\na1, a2, a3 inch 1, 2, 3\nkIn downsamp a2\n"
                                  "chnset kIn, \"seen\"\noutch 1, a1, 2, a2, 3, a3\nendin\n";
    TestProduct product(makeOrchestraCsd(R"([{"type": "form", "channelConfig": "3-3"}])", orchestra,
                                         "ksmps = 16\nnchnls = 3\nnchnls_i = 3\n"
                                         "0dbfs = 32768\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    ASSERT_EQ(plugin->NChannelsConnected(iplug::kOutput), 3);
    ASSERT_EQ(plugin->engine.zeroDbfs, 32768.0);

    Planar input = silence(3, 64);
    // Each channel starts at its own level and falls by 1/256 per frame, so a swapped channel or a
    // shifted frame changes the result. Channel 2 at frame 32 is 0.5 - 0.125 = 0.375, which Csound
    // sees as 12288.
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 64; ++i)
            input[c][i] = static_cast<double>(c + 1) / 4.0 - static_cast<double>(i) / 256.0;
    const Planar output = processInBlocks(*host, input, 24);
    // The first 16 frames are latency, so the comparison starts behind them.
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 16; i < 64; ++i)
            EXPECT_DOUBLE_EQ(output[c][i], input[c][i - 16]) << c << " " << i;
    // Csound saw the samples at its own level: the first sample of channel 2 in the latest
    // period it performed (the last 16 frames wait for the next block).
    EXPECT_DOUBLE_EQ(csoundGetControlChannel(plugin->engine.csound, "seen", nullptr),
                     input[1][32] * 32768.0);
}

TEST(ProcessorAudio, UnequalBusesInterleaveEachSideByItsOwnCount)
{
    // One input, two outputs: the input goes left, its negation right.
    const std::string orchestra = "instr 1\naIn inch 1\nouts aIn, -aIn\nendin\n";
    TestProduct product(makeOrchestraCsd(R"([{"type": "form", "channelConfig": "1-2"}])", orchestra,
                                         "ksmps = 16\nnchnls = 2\nnchnls_i = 1\n"
                                         "0dbfs = 1\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    ASSERT_EQ(plugin->NChannelsConnected(iplug::kInput), 1);
    ASSERT_EQ(plugin->NChannelsConnected(iplug::kOutput), 2);
    // With one input and two outputs a single channel count cannot serve both sides.
    EXPECT_FALSE(plugin->busesMatch);

    // A rising ramp gives every frame its own value, so a wrong step through the single input
    // channel would show as displaced samples.
    Planar input = silence(1, 64);
    for (size_t i = 0; i < 64; ++i)
        input[0][i] = static_cast<double>(i) / 100.0;
    const Planar output = processInBlocks(*host, input, 24);
    for (size_t i = 16; i < 64; ++i)
    {
        EXPECT_DOUBLE_EQ(output[0][i], input[0][i - 16]);
        EXPECT_DOUBLE_EQ(output[1][i], -input[0][i - 16]);
    }
}

TEST(ProcessorAudio, WithoutHostInputCsoundKeepsWhatWasLastWritten)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""), passThrough,
                                         "ksmps = 8\nnchnls = 2\n"
                                         "0dbfs = 1\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    Planar input = silence(2, 8);
    // Only the left channel gets a signal. The 8 frames fill exactly one period, which is
    // performed when the next block starts.
    std::fill(input[0].begin(), input[0].end(), 0.25);
    processInBlocks(*host, input, 8);
    EXPECT_TRUE(plugin->inputsPresent);

    // No input buffers from the host.
    const Planar output = host->process({}, 16);
    // The 16 frames cover two periods. The first plays the input written before, and the second
    // gets no new input and finds the same 0.25 still there.
    EXPECT_FALSE(plugin->inputsPresent);
    EXPECT_THAT(output[0], Each(0.25));

    // Input that returns later is no longer copied.
    processInBlocks(*host, silence(2, 16), 16);
    // Had the 16 silent frames been copied, zeros would have replaced the 0.25 by now.
    EXPECT_THAT(host->process({}, 8)[0], Each(0.25));
}

TEST(ProcessorAudio, OutputIsSilentAfterTheScoreEnds)
{
    const std::string orchestra = "instr 1\naOne = 1\nouts aOne, aOne\nendin\n";
    TestProduct product(makeOrchestraCsd(sectionWith(""), orchestra,
                                         "ksmps = 32\nnchnls = 2\n0dbfs = 1\n", "i1 0 0.01\ne\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    Planar output = processInBlocks(*host, silence(2, 4800), 512);
    // Frame 100 lies within the note of 0.01 seconds and behind the 32 frames of latency.
    EXPECT_EQ(output[0][100], 1.0);
    // The end of the score shows in compileResult too, although the orchestra compiled and played.
    EXPECT_NE(plugin->engine.compileResult, 0);

    Planar later = processInBlocks(*host, silence(2, 512), 512);
    EXPECT_THAT(later[0], Each(0.0));
    EXPECT_THAT(later[1], Each(0.0));
}

TEST(ProcessorAudio, CompileErrorsAreLoggedAgainOnceAtTheFirstBlockAndOutputIsSilent)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\naOut notAnOpcode 1\n"
                                                          "outs aOut, aOut\nendin\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    // A copy is taken now because the first block empties compileErrors, and the text is needed
    // for the log check at the end.
    const std::string errors = plugin->engine.compileErrors;
    EXPECT_THAT(errors, HasSubstr("notAnOpcode"));

    // The input is not silent, so zeros at the output cannot simply be the input passed on.
    Planar input = silence(2, 64);
    std::fill(input[0].begin(), input[0].end(), 0.5);
    const Planar output = host->process(input, 64);
    EXPECT_THAT(output[0], Each(0.0));
    EXPECT_THAT(output[1], Each(0.0));
    EXPECT_EQ(plugin->engine.compileErrors, "");
    EXPECT_THAT(product.logText(), HasSubstr(errors));
}

} // namespace
