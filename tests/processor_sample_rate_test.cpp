// Csound runs at the host's sample rate: a rate the host sets after construction rebuilds the
// Csound instance, keeping the parameters and the page's string channels.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;

// Rising zero crossings per second of the signal, skipping the first frames.
double measuredFrequency(const std::vector<double>& signal, double rate, size_t skip)
{
    // The frequency comes from the distance between the first and last rising crossing, not from a
    // count per second, so partial periods at either end don't matter.
    int crossings = 0;
    size_t first = 0;
    size_t last = 0;
    // Starts one past skip because each step also looks at the sample before it.
    for (size_t i = skip + 1; i < signal.size(); ++i)
        if (signal[i - 1] < 0.0 && signal[i] >= 0.0)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // n crossings enclose n - 1 periods. At 48000 Hz a 1000 Hz tone crosses every 48 frames, so 11
    // crossings span 480 frames: 10 * 48000 / 480 = 1000. Fewer than two crossings give 0, which
    // also avoids dividing by zero.
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

std::string stringChannel(CSOUND* csound, const char* name)
{
    // Zero-filled, so a channel that yields no text comes back as an empty string.
    char text[256] = {};
    csoundGetStringChannel(csound, name, text);
    return text;
}

// Level is parameter 0 and pitch is parameter 1. They set the amplitude and frequency of one
// oscillator, so the output shows both the parameters and the rate Csound really runs at.
class SampleRate : public testing::Test
{
protected:
    SampleRate()
        : product(makeOrchestraCsd(sectionWith(R"(
              {"type": "rotarySlider", "channel": "level",
               "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.001, "skew": 1}},
              {"type": "rotarySlider", "channel": "pitch",
               "range": {"min": 100, "max": 2000, "defaultValue": 1000, "increment": 1,
                         "skew": 1}})"),
                                   "instr 1\nkLevel chnget \"level\"\nkPitch chnget \"pitch\"\n"
                                   "aOsc oscili kLevel, kPitch\nouts aOsc, aOsc\nendin\n"))
    {
        host = product.host();
    }

    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }

    TestProduct product;
    std::unique_ptr<iplug::HostDriver> host;
};

TEST_F(SampleRate, OscillatorKeepsItsPitchAtTheHostsRate)
{
    // Each rate differs from the one before it, so every pass needs a new Csound instance.
    for (const double rate : {44100.0, 96000.0, 48000.0})
    {
        host->setProcessing(rate, 512);
        EXPECT_EQ(plugin().engine.sampleRate, rate);
        EXPECT_EQ(csoundGetSr(plugin().engine.csound), rate);
        // One second of audio. A crossing placed one frame off then shifts the result by only
        // about 0.02 Hz, well within the tolerance of 0.5.
        const int frames = static_cast<int>(rate);
        const auto output = host->process({}, frames);
        EXPECT_NEAR(measuredFrequency(output[0], rate, 64), 1000.0, 0.5) << "at " << rate;
    }
}

// Csound keeps a rate in single precision: a rate with a fraction (a validator's) still runs,
// at the rate as Csound holds it.
TEST_F(SampleRate, FractionalRatesRun)
{
    host->automate(1, 0.0); // 100 Hz, below every rate's Nyquist frequency
    // The lowest rate has a Nyquist frequency of about 617 Hz, which the default pitch of 1000 Hz
    // would exceed.
    for (const double rate : {1234.5678, 12345.678, 44100.5, 123456.78})
    {
        host->setProcessing(rate, 512);
        ASSERT_EQ(plugin().engine.compileResult, 0) << rate;
        // Both sides are narrowed to float, since 1234.5678 held in single precision no longer
        // equals the double.
        EXPECT_FLOAT_EQ(static_cast<float>(csoundGetSr(plugin().engine.csound)),
                        static_cast<float>(rate));
        const auto output = host->process({}, static_cast<int>(rate));
        EXPECT_NEAR(measuredFrequency(output[0], rate, 64), 100.0, 0.5) << "at " << rate;
    }
}

TEST_F(SampleRate, RebuildKeepsParametersAndThePagesStringChannels)
{
    host->automate(0, 0.25);
    // The inverse of pitch's linear range: 1400 of 1900 is about 0.737, which the parameter turns
    // back into 1500 Hz.
    host->automate(1, (1500.0 - 100.0) / 1900.0);
    host->process({}, 512);
    plugin().engine.setStringChannel("mode", "fast");
    // A channel nobody keeps tells whether the instance was replaced.
    csoundSetControlChannel(plugin().engine.csound, "probe", 7.0);
    const int count = plugin().engine.parameterCount;

    host->setProcessing(96000.0, 512);
    auto& engine = plugin().engine;
    // A new instance has no probe channel, so it reads as 0 where the old one held 7.
    EXPECT_EQ(csoundGetControlChannel(engine.csound, "probe", nullptr), 0.0);
    EXPECT_EQ(csoundGetSr(engine.csound), 96000.0);
    // Compiling again must neither add parameters nor reorder them, as the host keeps referring to
    // them by index.
    EXPECT_EQ(engine.parameterCount, count);
    EXPECT_EQ(plugin().NParams(), 2);
    EXPECT_STREQ(plugin().GetParam(0)->GetName(), "level");
    EXPECT_STREQ(plugin().GetParam(1)->GetName(), "pitch");
    EXPECT_DOUBLE_EQ(plugin().GetParam(0)->Value(), 0.25);
    EXPECT_DOUBLE_EQ(csoundGetControlChannel(engine.csound, "level", nullptr), 0.25);
    EXPECT_DOUBLE_EQ(csoundGetControlChannel(engine.csound, "pitch", nullptr), 1500.0);
    EXPECT_EQ(stringChannel(engine.csound, "mode"), "fast");
    EXPECT_EQ(stringChannel(engine.csound, "CSD_PATH"), product.product.productDir());
    EXPECT_EQ(engine.widgets[1]["value"], 0.25);

    const auto output = host->process({}, 96000);
    EXPECT_NEAR(measuredFrequency(output[0], 96000.0, 64), 1500.0, 0.5);
    double peak = 0.0;
    for (const double sample : output[0])
        peak = std::max(peak, std::abs(sample));
    // At 96000 Hz a 1500 Hz period has 64 samples, so the largest one may fall slightly short of
    // the crest.
    EXPECT_NEAR(peak, 0.25, 1e-3);

    // A change of block size alone leaves Csound alone.
    csoundSetControlChannel(engine.csound, "probe", 7.0);
    host->setProcessing(96000.0, 128);
    // The 7 is still there, so the instance was not replaced.
    EXPECT_EQ(csoundGetControlChannel(engine.csound, "probe", nullptr), 7.0);
}

TEST(SampleRateSilent, ASilentInstanceStaysSilentAtAnyRate)
{
    ScopedProduct product("NoCsd");
    iplug::HostDriver host(std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
    host.setProcessing(96000.0, 512);
    auto& plugin = static_cast<ZorvaneProcessor&>(host.plugin());
    EXPECT_EQ(plugin.engine.compileResult, -1);
    // The rate stays at 48000 although the host asked for 96000, as there is no compiled orchestra
    // to rebuild.
    EXPECT_EQ(plugin.engine.sampleRate, 48000.0);
    // The input is not zero, so a silent output shows that the input is not passed through either.
    const auto output = host.process({{1.0, 1.0}}, 64);
    EXPECT_THAT(output[0], testing::Each(0.0));
}

} // namespace
