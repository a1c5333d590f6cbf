// A numeric widget that is no host parameter, moved in the page: its Csound channel, its widget
// value and a rebuilt Csound instance follow; a host parameter's channel does not.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::IsEmpty;

std::string pageMessage(const std::string& command, const json& payload)
{
    return json{{"command", command}, {"obj", payload.dump()}}.dump();
}

// A numeric widget that is no host parameter still drives its channel.
TEST(ProcessorEditorChannels, ANumericWidgetOutsideTheHostParametersSetsItsChannel)
{
    iplug::ScopedRecordingWebView web;
    TestProduct product(makeOrchestraCsd(sectionWith(R"(
        {"type": "rotarySlider", "channel": "gain"},
        {"type": "rotarySlider", "channel": "tone", "automatable": 0, "value": 0.5})"),
                                         // The orchestra plays the channel as a level.
                                         "instr 1\nkTone chnget \"tone\"\n"
                                         "aTone = a(kTone)\nouts aTone, aTone\nendin\n"));
    auto host = product.host();
    auto& plugin = zorvaneOf(*host);
    ASSERT_EQ(plugin.engine.parameterCount, 1);
    const auto channel = [&](const char* name)
    { return csoundGetControlChannel(plugin.engine.csound, name, nullptr); };
    const auto send = [&](const char* name, double value)
    {
        return web->SimulateMessage(pageMessage(
            "parameterChange", {{"paramIdx", -1}, {"channel", name}, {"value", value}}));
    };
    int parent = 0;
    plugin.OpenWindow(&parent);
    ASSERT_TRUE(web->SimulatePageLoaded());

    ASSERT_TRUE(send("tone", 0.25));
    EXPECT_EQ(channel("tone"), 0.25);
    EXPECT_EQ(plugin.engine.widgets.at(2)["value"], 0.25);
    EXPECT_EQ(plugin.engine.widgetSnapshot.read().at(2)["value"], 0.25) << "what the getters read";
    EXPECT_DOUBLE_EQ(processInBlocks(*host, silence(2, 256), 64)[0].back(), 0.25);
    // A rebuilt Csound instance (a new sample rate) gets the page's value again.
    host->setProcessing(44100.0, 512);
    EXPECT_EQ(plugin.engine.sampleRate, 44100.0);
    EXPECT_EQ(channel("tone"), 0.25);
    EXPECT_DOUBLE_EQ(processInBlocks(*host, silence(2, 256), 64)[1].back(), 0.25);

    // A host parameter's channel follows the parameter only.
    ASSERT_TRUE(send("gain", 0.75));
    EXPECT_EQ(channel("gain"), 0.0);
    EXPECT_THAT(host->paramEvents(), IsEmpty());
}

} // namespace
