// A host goes on calling the audio side (blocks, automation, MIDI) while the main side hot
// reloads the product: the blocks meanwhile are silent, nothing on the audio side waits, and no
// audio call sees half a Csound.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;

// "out" is level times the "gain" parameter.
std::string productCsd(int level)
{
    return makeOrchestraCsd(
        R"([{"type": "form", "hotReload": 1, "size": {"width": 300, "height": 200}},
            {"type": "rotarySlider", "channel": "gain",
             "range": {"min": 0, "max": 2, "defaultValue": 1, "increment": 0.01, "skew": 1},
             "value": 1}])",
        "massign 0, 2\ninstr 1\nkGain chnget \"gain\"\nchnset kGain * " + std::to_string(level) +
            ", \"out\"\nendin\ninstr 2\nendin\n",
        "ksmps = 32\nnchnls = 2\n0dbfs = 1\n", "f0 z\ni1 0 z\n", "-n -d -M0");
}

TEST(HotReloadConcurrency, AudioGoesOnThroughReloads)
{
    TestProduct product(productCsd(1));
    auto host = product.host();
    host->setProcessing(48000, 32);
    ZorvaneProcessor& plugin = zorvaneOf(*host);
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            while (running)
            {
                host->automate(0, 0.5);
                host->sendMidi(iplug::IMidiMsg(0, 0x90, 60, 100));
                host->process({}, 32);
                ++blocks;
            }
        });
    for (int level = 2; level <= 6; ++level)
    {
        product.product.writeCsd(productCsd(level));
        plugin.reloadIfProductChanged();
        const int seen = blocks;
        while (blocks < seen + 5)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    host->process({}, 32);
    EXPECT_EQ(plugin.engine.compileResult, 0);
    EXPECT_EQ(product.logText().find("could not be compiled"), std::string::npos);
    EXPECT_EQ(csoundGetControlChannel(plugin.engine.csound, "out", nullptr), 6.0)
        << "the last orchestra, with gain at 1";
}

} // namespace
