// String channels restored from saved state and read back for a save while the audio thread
// runs the orchestra, which reads the channel in every control period: the text crosses to
// the audio thread as parameter values do, and the thread sanitizer sees no race.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;

// Text g: 10 + g letters.
std::string text(int g)
{
    return std::string(static_cast<size_t>(10 + g), static_cast<char>('a' + g % 26));
}

TEST(StringChannelConcurrency, RestoredTextsReachTheOrchestraWhileItReadsThem)
{
    const TestProduct product(makeOrchestraCsd(
        sectionWith(R"({"type": "rotarySlider", "channel": "gain"})"),
        "instr 1\nSMode chnget \"mode\"\nkLength strlenk SMode\nchnset kLength, \"length\"\n"
        "outs a(0), a(0)\nendin\n"));
    auto host = product.host();
    auto& engine = zorvaneOf(*host).engine;
    ASSERT_TRUE(engine.setUp);
    constexpr int kTexts = 8;
    std::vector<iplug::IByteChunk> chunks;
    for (int g = 0; g < kTexts; ++g)
    {
        ASSERT_TRUE(engine.setStringChannel("mode", text(g)));
        chunks.push_back(host->saveState());
    }

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                host->process({}, 64);
                blocks.fetch_add(1);
            }
        });
    // Each restore while blocks run; every few, a save reads the channel back through them.
    int last = 0;
    for (int round = 0; round < 200; ++round)
    {
        last = round % kTexts;
        const int seen = blocks.load();
        ASSERT_GT(host->restoreState(chunks[static_cast<size_t>(last)]), 0);
        host->idle();
        if (round % 10 == 0)
        {
            const auto saved = host->saveState();
            EXPECT_GT(saved.Size(), 0);
        }
        // The two threads keep pace: the next restore waits for a block after this one.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    host->process({}, 64);
    host->idle();
    EXPECT_EQ(csoundGetControlChannel(engine.csound, "length", nullptr), 10.0 + last);
    EXPECT_EQ(engine.stringChannels.at("mode"), text(last));
}

} // namespace
