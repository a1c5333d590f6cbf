// Host automation and Csound's performance on an audio thread while the main thread idles,
// pushes widgets to the page, shows parameter values and changes parameters from the editor:
// the widget list is only ever written on the main thread, and it ends with every parameter's
// latest value.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;

TEST(EngineConcurrency, AutomationOnTheAudioThreadNeverRacesTheMainThreadsWidgetList)
{
    iplug::ScopedRecordingWebView web;
    TestProduct product(makeOrchestraCsd(
        sectionWith(R"(
        {"type": "rotarySlider", "channel": "gain",
         "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.0001, "skew": 1}},
        {"type": "rotarySlider", "channel": "gain", "automatable": 0},
        {"type": "rotarySlider", "channel": "tone",
         "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.0001, "skew": 1}})"),
        "instr 1\nkGain chnget \"gain\"\nkSeen zorvaneGet \"gain\", \"value\"\n"
        "zorvaneSetValue \"tone\", kGain\naOut = kGain * kSeen\nouts aOut, aOut\nendin\n"));
    auto host = product.host();
    auto& plugin = zorvaneOf(*host);
    int parent = 0;
    plugin.OpenWindow(&parent);
    web->SimulatePageLoaded();
    plugin.updateJSWidgets();

    // The audio thread keeps pace with the main loop (a round for every ten blocks), so that
    // the two overlap however the machine schedules them: left alone, a loaded machine may
    // run all the audio before the main loop's first round, and nothing would be tested.
    constexpr int kBlocks = 3000, kBlocksPerRound = 10;
    std::atomic<bool> audioDone{false};
    std::atomic<int> round{0};
    std::thread audio(
        [&]
        {
            for (int block = 0; block < kBlocks; ++block)
            {
                while (round.load() < block / kBlocksPerRound)
                    std::this_thread::yield();
                host->automate(0, (block % 1000) / 1000.0);
                host->process({{0.1}, {0.1}}, 64);
            }
            host->automate(0, 0.123);
            host->process({}, 64);
            audioDone = true;
        });

    while (!audioDone)
    {
        host->idle();
        plugin.OnParamChangeUI(0, iplug::kHost);
        plugin.SendParameterValueFromUI(1, (round % 100) / 100.0);
        if (round % 10 == 0)
            plugin.updateJSWidgets();
        if (round % 50 == 0)
            web->scripts.clear();
        ++round;
        std::this_thread::yield();
    }
    audio.join();
    host->idle();

    const double gain = plugin.GetParam(0)->Value();
    EXPECT_DOUBLE_EQ(gain, 0.123);
    EXPECT_EQ(plugin.engine.widgets[1]["value"], gain);
    EXPECT_EQ(plugin.engine.widgets[2]["value"], gain);
    EXPECT_GE(round.load(), kBlocks / kBlocksPerRound - 1);
}

} // namespace
