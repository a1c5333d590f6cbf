// Options in a CSD's <CsOptions> cannot break the configuration the plug-in gives Csound: a
// channel count or sample rate other than the plug-in's leaves the instance silent with one
// record naming the option, a MIDI module of the CSD's own is overridden, and options that
// change nothing of it still run.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

namespace
{

using namespace zorvane_test;

// Runs one small orchestra under different <CsOptions> texts and judges each by three signs: the
// engine's setUp flag, the rendered output and the log. The tone needs no input, so with silence
// fed in, any sound comes from a running Csound. Each case builds its own product and host, which
// keeps flags and log records apart.
const std::string kTone = "instr 1\na1 oscili 0.5, 1000\nouts a1, a1\nendin\n";

bool anySound(const Planar& output)
{
    // The comparison with 0.0 is exact, so a single tiny sample counts as sound; output without
    // samples counts as silent.
    for (const auto& channel : output)
        if (std::any_of(channel.begin(), channel.end(), [](double x) { return x != 0.0; }))
            return true;
    return false;
}

TEST(EngineConfiguration, OptionsThatBreakThePluginsSetUpLeaveASilentInstanceAndARecord)
{
    struct Case
    {
        const char* options;
        const char* record;
    };
    const Case cases[] = {
        {"-n -d --nchnls=1", "--nchnls=1 gives Csound 1 output channel(s) where the plug-in has 2"},
        {"-n -d --nchnls_i=1", "--nchnls_i=1 gives Csound 1 input channel(s)"},
        {"-n -d -r 22050", "-r 22050 runs Csound at 22050 Hz where the host runs at 48000 Hz"},
        {"-n -d --sample-rate=96000", "--sample-rate=96000 runs Csound at 96000 Hz"},
    };
    for (const auto& c : cases)
    {
        TestProduct product(makeOrchestraCsd(sectionWith(""), kTone,
                                             "ksmps = 32\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n",
                                             "i1 0 z\n", c.options));
        auto host = product.host();
        host->setProcessing(48000, 256);
        EXPECT_FALSE(zorvaneOf(*host).engine.setUp) << c.options;
        EXPECT_FALSE(anySound(processInBlocks(*host, silence(2, 4096), 256))) << c.options;
        const std::string log = product.logText();
        EXPECT_NE(
            log.find(std::string("Csound not started, the instance stays silent: ") + c.record),
            std::string::npos)
            << c.options << "\n"
            << log;
    }
}

// Many of Csound's own examples name a MIDI module (-+rtmidi=virtual for its on-screen
// keyboard): the plug-in's MIDI wins, with a record, and the host's notes play.
TEST(EngineConfiguration, AMidiModuleOfTheCsdsOwnIsOverriddenAndTheHostsNotesPlay)
{
    const std::string synth =
        "massign 0, 1\ninstr 1\na1 oscili 0.5, cpsmidi()\nouts a1, a1\nendin\n";
    struct Case
    {
        const char* options;
        const char* record;
    };
    const Case cases[] = {
        {"-n -d -+rtmidi=alsa -Ma",
         "-+rtmidi=alsa in <CsOptions> is overridden: the plug-in hands Csound the host's MIDI"},
        {"-n -d ; a keyboard of its own\n-+rtmidi=virtual -M0",
         "-+rtmidi=virtual in <CsOptions> is overridden"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        TestProduct product(makeOrchestraCsd(sectionWith(""), synth,
                                             "ksmps = 32\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n",
                                             "f 0 z\n", c.options));
        auto host = product.host();
        host->setProcessing(48000, 256);
        ASSERT_TRUE(zorvaneOf(*host).engine.setUp);
        EXPECT_FALSE(anySound(processInBlocks(*host, silence(2, 1024), 256)));
        host->sendMidi({0, 0x90, 60, 100});
        EXPECT_TRUE(anySound(processInBlocks(*host, silence(2, 4096), 256)));
        EXPECT_NE(product.logText().find(c.record), std::string::npos) << product.logText();
    }
}

TEST(EngineConfiguration, OptionsThatKeepThePluginsSetUpStillRun)
{
    // These repeat the plug-in's own channel counts, name the "hostbased" MIDI module or touch
    // neither, and one ends in a comment.
    for (const char* options : {"-n -d", "-n -d -m0 ; quiet", "-n -d -+rtmidi=hostbased -M0",
                                "-n -d --nchnls=2 --nchnls_i=2"})
    {
        TestProduct product(makeOrchestraCsd(sectionWith(""), kTone,
                                             "ksmps = 32\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n",
                                             "i1 0 z\n", options));
        auto host = product.host();
        host->setProcessing(48000, 256);
        EXPECT_TRUE(zorvaneOf(*host).engine.setUp) << options;
        // The flag alone would not prove that Csound performs, so the tone must be heard as well.
        EXPECT_TRUE(anySound(processInBlocks(*host, silence(2, 4096), 256))) << options;
    }
}

} // namespace
