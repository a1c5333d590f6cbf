// The latency reported to the host is the delay the plug-in really has (one control period),
// and a rebuild at the host's rate that changes the control period tells the host.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InProcessFactory.h"
#include "ProcessorFixtures.h"
#include "ZorvaneModule.h"

namespace
{

using namespace zorvane_test;
namespace v = iplug::vst3;

const std::string kPassThrough = "instr 1\na1, a2 ins\nouts a1, a2\nendin\n";

// The frame of the first output sample that is not silent, or -1.
int firstSound(const std::vector<double>& signal)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (signal[i] != 0.0)
            return static_cast<int>(i);
    return -1;
}

TEST(Latency, TheReportedLatencyIsTheDelayOfAnImpulse)
{
    for (const int ksmps : {16, 32, 100})
    {
        TestProduct product(
            makeOrchestraCsd(sectionWith(""), kPassThrough,
                             "ksmps = " + std::to_string(ksmps) + "\nnchnls = 2\n0dbfs = 1\n"));
        InProcessFactory factory(zorvane::describeFactory());
        vst3host::Instance instance(factory.get(), factory.classId());
        ASSERT_TRUE(instance.start(nullptr, 44100, 256, v::kSample64));
        EXPECT_EQ(instance.processor->getLatencySamples(), static_cast<v::uint32>(ksmps));

        std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
        in[0][0] = in[1][0] = 0.5;
        ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
        EXPECT_EQ(firstSound(out[0]), ksmps) << ksmps;
    }
}

TEST(Latency, ARebuildThatChangesTheControlPeriodTellsTheHost)
{
    // kr fixes the control rate, so ksmps follows the sample rate (about 32 at 48 kHz, 64 at
    // 96 kHz, as Csound rounds it).
    TestProduct product(
        makeOrchestraCsd(sectionWith(""), kPassThrough, "kr = 1500\nnchnls = 2\n0dbfs = 1\n"));
    InProcessFactory factory(zorvane::describeFactory());
    // The host's objects outlive the instance that holds them.
    vst3host::RunLoopContext context;
    vst3host::ComponentHandler handler;
    vst3host::Instance instance(factory.get(), factory.classId());
    ASSERT_TRUE(instance.initialize(&context));
    instance.controller->setComponentHandler(&handler);
    // The instance starts at the rate the process's last instance was set up at, or 48 kHz.
    const double startRate = pluginOf<ZorvaneProcessor>(instance).engine.sampleRate;
    ASSERT_NE(startRate, 96000.0);
    const v::uint32 before = instance.processor->getLatencySamples();
    EXPECT_NEAR(before, startRate / 1500, 1);
    ASSERT_TRUE(instance.activate(96000, 256, v::kSample64));
    const v::uint32 after = instance.processor->getLatencySamples();
    EXPECT_NEAR(after, 64, 1);
    EXPECT_EQ(after, static_cast<v::uint32>(pluginOf<ZorvaneProcessor>(instance).engine.ksmps));
    context.fireTimers();
    const vst3host::ComponentHandler::Call restart{"restart", 0, v::kLatencyChanged};
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), restart), 1);

    std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
    in[0][0] = 0.5;
    ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
    EXPECT_EQ(firstSound(out[0]), static_cast<int>(after));
}

// Hosts run every instance at one rate: once one was set up at 44.1 kHz, the next starts Csound
// at that rate, and setting it up keeps the Csound it started with (one compile, not two).
TEST(StartRate, ANewInstanceStartsAtTheRateTheLastOneWasSetUpAt)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""), kPassThrough,
                                         "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"));
    InProcessFactory factory(zorvane::describeFactory());
    vst3host::Instance first(factory.get(), factory.classId());
    ASSERT_TRUE(first.start(nullptr, 44100, 256, v::kSample64));
    vst3host::Instance second(factory.get(), factory.classId());
    auto& engine = pluginOf<ZorvaneProcessor>(second).engine;
    EXPECT_EQ(engine.sampleRate, 44100.0);
    const CSOUND_* started = engine.csound;
    ASSERT_TRUE(second.start(nullptr, 44100, 256, v::kSample64));
    EXPECT_EQ(engine.csound, started) << "Csound was compiled again";
}

} // namespace
