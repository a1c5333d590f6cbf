// Csound compiles on a thread of its own: an orchestra whose header never finishes costs a host
// call no more than the compile limit (the instance is made and stays silent, with a record),
// and a hot reload compiles beside the running version, which plays on meanwhile and keeps
// playing when the new one never finishes; the swap fades from one to the other.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"

namespace
{

using namespace zorvane_test;
using testing::HasSubstr;

// The compile limit, shorter than the plug-in's for the test's sake (any limit must end the
// wait); the orchestras that do finish compile in milliseconds. Set before any instance reads
// it.
const bool kShortLimit = [] { return ::setenv("ZORVANE_COMPILE_LIMIT_MS", "4000", 1) == 0; }();

// The output is level on both channels, all the time.
std::string constantCsd(int level, const std::string& header = "")
{
    return makeOrchestraCsd(R"([{"type": "form", "hotReload": 1}])",
                            "instr 1\naOut = " + std::to_string(level) +
                                " / 8\nouts aOut, aOut\nendin\n",
                            "ksmps = 32\nnchnls = 2\n0dbfs = 1\n" + header);
}

struct EndlessHeader
{
    std::string name;
    std::string header;
};

const EndlessHeader kEndlessHeaders[] = {
    {"an endless i-time loop", "giCount init 0\nwhile 1 == 1 do\ngiCount += 1\nod\n"},
    {"a table read from an endless device", "giTable ftgen 0, 0, 0, -23, \"/dev/zero\"\n"},
};

// The last sample of a second of output: past the control period of latency and past the fade
// from a replaced version.
double lastSample(iplug::HostDriver& host)
{
    std::vector<std::vector<double>> out;
    for (int block = 0; block < 750; ++block)
        out = host.process({}, 64);
    return out.at(0).back();
}

class EndlessCompile : public testing::TestWithParam<EndlessHeader>
{
};

TEST_P(EndlessCompile, TheInstanceIsMadeSilentWithARecordAndGoesAway)
{
    TestProduct product(constantCsd(4, GetParam().header));
    auto host = product.host();
    host->setProcessing(48000, 64);
    auto& plugin = zorvaneOf(*host);
    EXPECT_NE(plugin.engine.compileResult, 0);
    EXPECT_EQ(lastSample(*host), 0.0);
    ASSERT_TRUE(kShortLimit);
    EXPECT_THAT(product.logText(), HasSubstr("Csound did not finish compiling and starting " +
                                             product.product.csdPath() + " within 4 s"));
    // The host's parameters and identity never waited for the orchestra.
    EXPECT_EQ(plugin.GetConfig().pluginName, std::string("EngineProduct"));
    host.reset(); // returns: the compile still running is left to itself
}

INSTANTIATE_TEST_SUITE_P(Headers, EndlessCompile, testing::ValuesIn(kEndlessHeaders),
                         [](const auto& test) { return caseName(test.param.name); });

TEST(HotReloadBuild, TheRunningVersionPlaysOnWhileTheNewOneCompiles)
{
    TestProduct product(constantCsd(1));
    auto host = product.host();
    host->setProcessing(48000, 64);
    ZorvaneProcessor& plugin = zorvaneOf(*host);
    ASSERT_EQ(lastSample(*host), 1.0 / 8);

    // The audio side counts blocks that sound while the main side is inside a reload. Before,
    // every block of a reload was silent for as long as Csound compiled.
    std::atomic<bool> running{true};
    std::atomic<bool> reloading{false};
    std::atomic<int> soundingDuringReload{0};
    std::thread audio(
        [&]
        {
            while (running)
            {
                const bool inside = reloading.load();
                if (lastSample(*host) != 0.0 && inside && reloading.load())
                    ++soundingDuringReload;
            }
        });
    for (int level = 2; level <= 6; ++level)
    {
        product.product.writeCsd(constantCsd(level));
        reloading = true;
        plugin.reloadIfProductChanged();
        reloading = false;
    }
    running = false;
    audio.join();
    EXPECT_GT(soundingDuringReload.load(), 0);
    EXPECT_EQ(lastSample(*host), 6.0 / 8) << "the last version plays";
}

// The new version fades in over the old one: the output goes from the old level to the new
// without a click (before, the new version's first control period was silence).
TEST(HotReloadBuild, TheSwapFadesFromTheOldLevelToTheNew)
{
    TestProduct product(constantCsd(1));
    auto host = product.host();
    host->setProcessing(48000, 64);
    ZorvaneProcessor& plugin = zorvaneOf(*host);
    ASSERT_EQ(lastSample(*host), 1.0 / 8);
    product.product.writeCsd(constantCsd(5));
    plugin.reloadIfProductChanged();
    std::vector<double> heard;
    for (int block = 0; block < 20; ++block)
    {
        const auto out = host->process({}, 64);
        heard.insert(heard.end(), out.at(0).begin(), out.at(0).end());
    }
    ASSERT_EQ(heard.back(), 5.0 / 8);
    for (size_t i = 0; i < heard.size(); ++i)
    {
        ASSERT_GE(heard[i], 1.0 / 8 - 1e-12) << "frame " << i;
        ASSERT_LE(heard[i], 5.0 / 8 + 1e-12) << "frame " << i;
        if (i > 0)
        {
            ASSERT_GE(heard[i], heard[i - 1] - 1e-12) << "frame " << i;
        }
    }
    EXPECT_LT(heard[0], 5.0 / 8) << "no fade at all";
}

TEST(HotReloadBuild, AVersionThatNeverFinishesCompilingLeavesTheRunningOnePlaying)
{
    TestProduct product(constantCsd(1));
    auto host = product.host();
    host->setProcessing(48000, 64);
    ZorvaneProcessor& plugin = zorvaneOf(*host);
    ASSERT_EQ(lastSample(*host), 1.0 / 8);

    product.product.writeCsd(constantCsd(2, kEndlessHeaders[0].header));
    plugin.reloadIfProductChanged();
    EXPECT_EQ(lastSample(*host), 1.0 / 8);
    EXPECT_THAT(product.logText(), HasSubstr("the running version plays on until it has"));
    plugin.reloadIfProductChanged();
    EXPECT_EQ(lastSample(*host), 1.0 / 8) << "still the running version";

    // The author mends the file: the version still compiling is given up for it.
    product.product.writeCsd(constantCsd(3));
    plugin.reloadIfProductChanged();
    EXPECT_EQ(lastSample(*host), 3.0 / 8);
}

TEST(HotReloadBuild, AVersionThatDoesNotCompileLeavesTheRunningOnePlaying)
{
    TestProduct product(constantCsd(1));
    auto host = product.host();
    host->setProcessing(48000, 64);
    ZorvaneProcessor& plugin = zorvaneOf(*host);
    product.product.writeCsd(makeOrchestraCsd(R"([{"type": "form", "hotReload": 1}])",
                                              "instr 1\naOut = undefinedThing\nendin\n"));
    plugin.reloadIfProductChanged();
    EXPECT_EQ(plugin.engine.compileResult, 0);
    EXPECT_EQ(lastSample(*host), 1.0 / 8);
    EXPECT_THAT(product.logText(),
                HasSubstr("Csound file could not be compiled; the running version plays on"));
}

} // namespace
