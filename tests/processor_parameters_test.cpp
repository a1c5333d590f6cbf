// Host parameters: automation reaching Csound and the widget list, the 32-bit comparison, the
// page's update scripts, and saved state.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;
using testing::ElementsAre;
using testing::IsEmpty;

// Parameter indexes, in the order the fixture's CSD first names their channels. The second gain
// slider and the gain label get no index of their own, so bypass is 1, cutoff is 2, and 3 is the
// first index without a channel.
enum
{
    kGain,
    kBypass,
    kCutoff
};

// Three widgets share the gain channel: a host-automatable slider, a slider with automatable 0 and
// a label. The instrument plays gain as its audio signal, so each test can follow a value into the
// channel, the widget list and the output samples.
class ProcessorParameters : public testing::Test
{
protected:
    ProcessorParameters()
        : product(makeOrchestraCsd(
              sectionWith(R"(
              {"type": "rotarySlider", "channel": "gain",
               "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.001, "skew": 1}},
              {"type": "rotarySlider", "channel": "gain", "automatable": 0},
              {"type": "label", "channel": "gain"},
              {"type": "button", "channel": "bypass", "defaultValue": 0, "min": 0, "max": 1,
               "value": 0},
              {"type": "rotarySlider", "channel": "cutoff",
               "range": {"min": 20, "max": 20000, "defaultValue": 1000, "increment": 1,
                         "skew": 1}})"),
              "instr 1\nkGain chnget \"gain\"\naGain = kGain\nouts aGain, aGain\nendin\n"))
    {
        // Written before the host is made. This descriptor has no "value" entry, and the tests
        // rely on the label staying without one.
        writeDescriptor(product.product, "label", R"({"type": "label", "channel": ""})");
        host = product.host();
        plugin = &zorvaneOf(*host);
    }

    double csoundChannel(const char* name)
    {
        return csoundGetControlChannel(plugin->engine.csound, name, nullptr);
    }
    void setCsoundChannel(const char* name, double value)
    {
        csoundSetControlChannel(plugin->engine.csound, name, value);
    }
    std::vector<nlohmann::json> widgetValues(const std::string& channel)
    {
        std::vector<nlohmann::json> values;
        for (const auto& widget : plugin->engine.widgets)
            if (widget.value("channel", "") == channel)
                values.push_back(widget.contains("value") ? widget["value"] : "<none>");
        return values;
    }
    // Opens the editor and lets the page finish loading, so scripts are recorded.
    void openEditor()
    {
        int parent = 0;
        plugin->OpenWindow(&parent);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(web->SimulatePageLoaded());
        // Drops whatever loading the page sent, so a test sees only the scripts its own actions
        // cause.
        web->scripts.clear();
    }

    // Members are built in this order and destroyed in reverse. The recording web view and the
    // product therefore exist before the host is made and outlive it.
    iplug::ScopedRecordingWebView web;
    TestProduct product;
    std::unique_ptr<iplug::HostDriver> host;
    ZorvaneProcessor* plugin = nullptr;
};

TEST_F(ProcessorParameters, AutomationRampReachesCsoundAndEveryWidgetOfTheChannel)
{
    for (int step = 0; step <= 10; ++step)
    {
        // The ramp runs 0.0, 0.1 up to 1.0. With gain's range of 0 to 1 and a skew of 1, the
        // normalized value is also the plain one, so it can be compared with the output directly.
        const double value = step / 10.0;
        host->automate(kGain, value);
        const Planar output = processInBlocks(*host, silence(2, 64), 64);
        EXPECT_DOUBLE_EQ(csoundChannel("gain"), plugin->GetParam(kGain)->Value());
        // Frame 63 is the last of the block. The instrument copies gain to its output, so the
        // sample should equal the value just automated.
        EXPECT_NEAR(output[0][63], value, 1e-9) << "step " << step;
        EXPECT_THAT(widgetValues("gain"), ElementsAre(plugin->GetParam(kGain)->Value(),
                                                      plugin->GetParam(kGain)->Value(), "<none>"));
    }
    EXPECT_EQ(plugin->engine.parameterChannels[kGain].value.load(), 1.0f);
}

TEST_F(ProcessorParameters, OnlyChangesAt32BitPrecisionReachCsoundAfterTheFirst)
{
    // Each step builds on the one before, so the order of the table matters. Near 0.1, 32-bit
    // floats lie about 7e-9 apart, so adding 1e-13 gives the same float and counts as no change.
    struct Step
    {
        double value;
        bool reachesCsound;
    };
    // The first change always goes through, even with the default value.
    const Step steps[] = {{0.5, true},          {0.5, false}, {0.1, true},
                          {0.1 + 1e-13, false}, {0.2, true},  {0.2, false}};
    for (const auto& step : steps)
    {
        // -1 lies outside gain's range of 0 to 1. Finding it again after OnParamChange proves that
        // nothing was written to the channel.
        setCsoundChannel("gain", -1.0);
        plugin->GetParam(kGain)->Set(step.value);
        plugin->OnParamChange(kGain);
        // The comparison is exact and in double precision. Only the test for a change is done in
        // 32 bits: 0.1 must arrive as 0.1, not as the float's 0.100000001.
        EXPECT_EQ(csoundChannel("gain"), step.reachesCsound ? step.value : -1.0)
            << "value " << step.value;
    }
}

TEST_F(ProcessorParameters, IndexesWithoutAChannelChangeNothing)
{
    openEditor();
    // A deep copy, so later changes to the live list cannot alter it.
    const auto before = plugin->engine.widgets;
    // One index below the range, the first one past the three parameters, and one far beyond.
    for (const int index : {-1, 3, 100})
    {
        plugin->OnParamChange(index);
        plugin->OnParamChangeUI(index, iplug::kHost);
    }
    EXPECT_EQ(plugin->engine.widgets, before);
    EXPECT_THAT(web->scripts, IsEmpty());
}

TEST_F(ProcessorParameters, DisplaySideSendsOneScriptPerWidgetWithAValue)
{
    openEditor();
    host->setParameterFromController(kGain, 0.25);
    const std::string script = zorvane::Engine::getWidgetUpdateScript("gain", 0.25f);
    // Gain's two sliders give two equal scripts and the label gives none. The third script reports
    // the value by parameter index, 0, instead of by channel.
    EXPECT_THAT(web->scripts,
                ElementsAre(script, script,
                            testing::HasSubstr("sendParameterValueFromEditor(0, 0.250000)")));
}

TEST_F(ProcessorParameters, ValuesTheHostGivesBeforeProcessingReachTheWidgetsThePageLoads)
{
    // A host restoring its session sets the controller's values before any block runs and
    // before the editor opens; the page loads with those values, not the CSD's.
    host->setParameterFromController(kGain, 0.8);
    EXPECT_THAT(widgetValues("gain"), ElementsAre(0.8, 0.8, "<none>"));
    openEditor();
    plugin->updateJSWidgets();
    // Both texts must occur in the same script, so another channel that happens to hold 0.8 does
    // not pass for gain.
    const bool pushed = std::any_of(web->scripts.begin(), web->scripts.end(),
                                    [](const std::string& script)
                                    {
                                        return script.find("gain") != std::string::npos &&
                                               script.find("\"value\":0.8") != std::string::npos;
                                    });
    EXPECT_TRUE(pushed) << "no script gives the page gain at 0.8";
}

TEST_F(ProcessorParameters, StateLeadsWithEveryValueRestoresThemEverywhereRefusesAShortChunk)
{
    // All three values differ from the defaults 0.5, 0 and 1000, so a restore that does nothing
    // cannot pass.
    plugin->GetParam(kGain)->Set(0.75);
    plugin->GetParam(kBypass)->Set(1);
    plugin->GetParam(kCutoff)->Set(5000);
    const iplug::IByteChunk chunk = host->saveState();
    // Three doubles take 24 bytes. The chunk must be longer, as more state follows the values.
    ASSERT_GT(chunk.Size(), 24);
    double leading[3];
    std::memcpy(leading, chunk.GetData(), sizeof leading);
    EXPECT_THAT(leading, ElementsAre(0.75, 1.0, 5000.0));

    // A second instance of the same product, which starts from the defaults and so shows what the
    // chunk alone brings back.
    auto restoringHost = product.host();
    auto* restored = &zorvaneOf(*restoringHost);
    int parent = 0;
    restored->OpenWindow(&parent);
    ASSERT_TRUE(web->SimulatePageLoaded());
    web->scripts.clear();

    iplug::IByteChunk shortChunk;
    // 16 bytes hold only two of the three doubles. The restore must fail as a whole, leaving
    // cutoff at its default and sending the page nothing.
    shortChunk.PutBytes(chunk.GetData(), 16);
    EXPECT_EQ(restoringHost->restoreState(shortChunk), -1);
    EXPECT_EQ(restored->GetParam(kCutoff)->Value(), 1000.0);
    EXPECT_THAT(web->scripts, IsEmpty());

    // A successful restore returns the position after the last byte it read, here the end of the
    // chunk.
    EXPECT_EQ(restoringHost->restoreState(chunk), chunk.Size());
    EXPECT_EQ(restored->GetParam(kGain)->Value(), 0.75);
    EXPECT_EQ(restored->GetParam(kBypass)->Value(), 1.0);
    EXPECT_EQ(restored->GetParam(kCutoff)->Value(), 5000.0);

    CSOUND* csound = restored->engine.csound;
    EXPECT_EQ(csoundGetControlChannel(csound, "gain", nullptr), 0.75);
    EXPECT_EQ(csoundGetControlChannel(csound, "bypass", nullptr), 1.0);
    EXPECT_EQ(csoundGetControlChannel(csound, "cutoff", nullptr), 5000.0);
    for (const auto& widget : restored->engine.widgets)
    {
        if (widget.value("channel", "") == "bypass")
        {
            EXPECT_EQ(widget["value"], 1.0);
        }
        if (widget.value("channel", "") == "cutoff")
        {
            EXPECT_EQ(widget["value"], 5000.0);
        }
    }

    // Two scripts for gain's two valued widgets, one each for bypass and cutoff.
    const auto countOf = [&](const std::string& script)
    { return std::count(web->scripts.begin(), web->scripts.end(), script); };
    EXPECT_EQ(countOf(zorvane::Engine::getWidgetUpdateScript("gain", 0.75f)), 2);
    EXPECT_EQ(countOf(zorvane::Engine::getWidgetUpdateScript("bypass", 1.0f)), 1);
    EXPECT_EQ(countOf(zorvane::Engine::getWidgetUpdateScript("cutoff", 5000.0f)), 1);
}

} // namespace
