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
    const vst3host::ComponentHandler::Call restart{"restart", 0, v::kLatencyChanged};
    ASSERT_TRUE(instance.activate(48000, 256, v::kSample64));
    context.fireTimers();
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), restart), 0)
        << "the host had not asked for a latency yet";
    const v::uint32 before = instance.processor->getLatencySamples();
    EXPECT_NEAR(before, 32, 1);

    instance.processor->setProcessing(0);
    instance.component->setActive(0);
    ASSERT_TRUE(instance.activate(96000, 256, v::kSample64));
    context.fireTimers();
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), restart), 1);
    const v::uint32 after = instance.processor->getLatencySamples();
    EXPECT_NEAR(after, 64, 1);
    EXPECT_EQ(after, static_cast<v::uint32>(pluginOf<ZorvaneProcessor>(instance).engine.ksmps));

    std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
    in[0][0] = 0.5;
    ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
    EXPECT_EQ(firstSound(out[0]), static_cast<int>(after));
}

// A VST 3 host tells its rate only when it sets up processing: Csound waits for it and is
// compiled once, at that rate, for the first instance as for every further one. A host that
// asked for the latency before then hears that it changed.
TEST(StartRate, CsoundStartsOnceAtTheRateTheHostSetsUp)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""), kPassThrough,
                                         "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"));
    InProcessFactory factory(zorvane::describeFactory());
    vst3host::RunLoopContext context;
    vst3host::ComponentHandler handler;
    const vst3host::ComponentHandler::Call restart{"restart", 0, v::kLatencyChanged};
    for (int instanceNumber = 1; instanceNumber <= 2; ++instanceNumber)
    {
        SCOPED_TRACE(instanceNumber);
        vst3host::Instance instance(factory.get(), factory.classId());
        ASSERT_TRUE(instance.initialize(&context));
        instance.controller->setComponentHandler(&handler);
        handler.calls.clear();
        auto& engine = pluginOf<ZorvaneProcessor>(instance).engine;
        EXPECT_EQ(engine.csound, nullptr) << "Csound compiled before the host's rate was known";
        EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
        ASSERT_TRUE(instance.activate(44100, 256, v::kSample64));
        EXPECT_NE(engine.csound, nullptr);
        EXPECT_EQ(engine.sampleRate, 44100.0);
        context.fireTimers();
        EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), restart), 1);
        EXPECT_EQ(instance.processor->getLatencySamples(), 32u);

        std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
        in[0][0] = 0.5;
        ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
        EXPECT_EQ(firstSound(out[0]), 32);
        instance.stop();
    }
}

// Hosts restore a session's state before they set up processing: what it held reaches the
// Csound that starts then.
TEST(StartRate, AStateRestoredBeforeProcessingIsSetUpReachesCsound)
{
    TestProduct product(
        makeOrchestraCsd(sectionWith(R"({"type": "rotarySlider", "channel": "level",
            "range": {"min": 0, "max": 1, "defaultValue": 0.5, "skew": 1, "increment": 0.01}})"),
                         "instr 1\naLevel = a(chnget:k(\"level\"))\nouts aLevel, aLevel\nendin\n",
                         "ksmps = 32\nnchnls = 2\n0dbfs = 1\n"));
    InProcessFactory factory(zorvane::describeFactory());
    std::vector<uint8_t> saved;
    {
        vst3host::Instance instance(factory.get(), factory.classId());
        ASSERT_TRUE(instance.initialize(nullptr));
        ASSERT_EQ(instance.controller->setParamNormalized(0, 0.25), v::kResultOk);
        saved = instance.saveState();
        instance.stop();
    }
    vst3host::Instance restored(factory.get(), factory.classId());
    ASSERT_TRUE(restored.initialize(nullptr));
    ASSERT_EQ(restored.loadState(saved), v::kResultOk);
    ASSERT_TRUE(restored.activate(48000, 256, v::kSample64));
    std::vector<std::vector<double>> in(2, std::vector<double>(256)), out = in;
    ASSERT_EQ(restored.process(in, out, 256), v::kResultOk);
    EXPECT_DOUBLE_EQ(out[0][255], 0.25);
}

} // namespace
