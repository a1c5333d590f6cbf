// The idle pump: Csound's console output to the log, opcode requests merged into the widget
// list and sent to the page, and the queue kept short while the page was never ready.
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

ZorvaneOpcodeData valueRequest(const std::string& channel, double value)
{
    ZorvaneOpcodeData request;
    request.json = {{"value", value}};
    request.channel = channel;
    request.type = ZorvaneOpcodeData::Type::value;
    return request;
}

// Builds a request that changes named properties. The identifier is the dotted path, such as
// "bounds.width", while the JSON carries the same path as nested objects: {"bounds": {"width":
// 120}}.
ZorvaneOpcodeData identifierRequest(const std::string& channel, const std::string& identifier,
                                    json properties)
{
    ZorvaneOpcodeData request;
    request.json = std::move(properties);
    request.channel = channel;
    request.identifier = identifier;
    request.type = ZorvaneOpcodeData::Type::identifier;
    return request;
}

class IdlePump : public testing::Test
{
protected:
    // The tests find these three widgets at indexes 1 to 3. The second has quotation marks inside
    // its channel name, yet requests for gain are expected to reach it too.
    IdlePump()
        : product(makeOrchestraCsd(sectionWith(R"(
              {"type": "rotarySlider", "channel": "gain"},
              {"type": "rotarySlider", "channel": "\"gain\"", "automatable": 0},
              {"type": "rotarySlider", "channel": "other", "automatable": 0})"),
                                   "instr 1\nendin\n"))
    {
        host = product.host();
        int parent = 0;
        plugin().OpenWindow(&parent);
        web->SimulatePageLoaded();
        // Loading the page already sends scripts, which would otherwise be counted as output of
        // the idle calls.
        web->scripts.clear();
    }

    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }
    zorvane::Engine& engine() { return plugin().engine; }
    const json& widget(size_t index) { return engine().widgets[index]; }
    void push(ZorvaneOpcodeData request) { engine().opcodeQueue.enqueue(std::move(request)); }
    void pageReady() { plugin().updateJSWidgets(); }
    void csoundSays(const char* text) { csoundMessage(engine().csound, "%s", text); }

    // Declared first so that the recording web view exists before the plug-in is created and
    // outlives it: members are destroyed in reverse order.
    iplug::ScopedRecordingWebView web;
    TestProduct product;
    std::unique_ptr<iplug::HostDriver> host;
};

TEST_F(IdlePump, BeforeThePageIsReadyRequestsReachTheWidgetsButSendNothing)
{
    // A setter firing every control period with the editor never ready must not grow the
    // queue: every idle call takes the requests off and applies them.
    for (int call = 0; call < 50; ++call)
    {
        // Each round queues 101 requests, 100 values and one width, and a single idle call has to
        // take them all.
        for (int i = 0; i < 100; ++i)
            push(valueRequest("gain", call * 100 + i));
        push(identifierRequest("other", "bounds.width", {{"bounds", {{"width", call}}}}));
        host->idle();
        EXPECT_EQ(engine().opcodeQueue.size_approx(), 0u);
    }
    EXPECT_THAT(web->scripts, IsEmpty());
    // The last request wins: round 49 ends with 49 * 100 + 99 = 4999.
    EXPECT_EQ(widget(1)["value"], 4999.0);
    EXPECT_EQ(widget(2)["value"], 4999.0);
    EXPECT_EQ(widget(3)["bounds"]["width"], 49);

    // Once ready, the page receives every widget's latest state.
    pageReady();
    EXPECT_THAT(web->scripts,
                testing::Contains(zorvane::Engine::getWidgetUpdateScript("gain", 4999.0f)));
    EXPECT_THAT(web->scripts, testing::Contains(zorvane::Engine::getWidgetUpdateScript(
                                  "other", zorvane::Engine::serialiseWidget(widget(3)))));
    EXPECT_TRUE(plugin().interfaceLoaded);
    EXPECT_TRUE(plugin().editorReady);
}

TEST_F(IdlePump, ValueRequestReachesEveryWidgetOfTheChannelAndSendsTheNumber)
{
    pageReady();
    web->scripts.clear();
    push(valueRequest("gain", 0.5));
    host->idle();
    EXPECT_EQ(widget(1)["value"], 0.5);
    EXPECT_EQ(widget(2)["value"], 0.5);
    EXPECT_NE(widget(3)["value"], 0.5);
    // Two widgets change but one script is sent, because a value script addresses the channel and
    // not a single widget.
    EXPECT_THAT(web->scripts, ElementsAre(zorvane::Engine::getWidgetUpdateScript("gain", 0.5f)));
}

TEST_F(IdlePump, IdentifierRequestsAreMergedAndSendTheWholeWidgetInOrder)
{
    pageReady();
    web->scripts.clear();
    push(identifierRequest("gain", "bounds.width", {{"bounds", {{"width", 120}}}}));
    host->idle();
    EXPECT_EQ(widget(1)["bounds"]["width"], 120);
    EXPECT_EQ(widget(1)["bounds"]["height"], 60) << "the other bounds members stay";
    const std::string first =
        zorvane::Engine::getWidgetUpdateScript("gain", zorvane::Engine::serialiseWidget(widget(1)));

    push(identifierRequest("gain", "bounds.width", {{"bounds", {{"width", 80}}}}));
    push(identifierRequest("nowhere", "bounds.width", {{"bounds", {{"width", 1}}}}));
    push(valueRequest("nowhere", 2.0));
    const auto before = engine().widgets;
    host->idle();
    EXPECT_EQ(widget(1)["bounds"]["width"], 80);
    const std::string second =
        zorvane::Engine::getWidgetUpdateScript("gain", zorvane::Engine::serialiseWidget(widget(1)));
    // One script for the idle call; a channel without a widget gets its value, which the page
    // keeps for a widget to come, and no state.
    EXPECT_THAT(web->scripts, ElementsAre(first, second + zorvane::Engine::getWidgetUpdateScript(
                                                              "nowhere", 2.0f)));
    EXPECT_EQ(engine().widgets[3], before[3]);
}

TEST_F(IdlePump, AnIdleCallSendsEachChannelOnceInTheOrderChannelsFirstChanged)
{
    pageReady();
    web->scripts.clear();
    push(valueRequest("other", 1.0));
    push(identifierRequest("gain", "bounds.width", {{"bounds", {{"width", 70}}}}));
    push(valueRequest("gain", 0.25)); // the whole state sent carries it
    push(identifierRequest("other", "bounds.width", {{"bounds", {{"width", 90}}}}));
    push(valueRequest("other", 2.0));
    // JSON has no NaN (the state says null): the value follows the state.
    push(valueRequest("gain", std::numeric_limits<double>::quiet_NaN()));
    host->idle();
    EXPECT_EQ(widget(3)["value"], 2.0);
    EXPECT_EQ(widget(3)["bounds"]["width"], 90);
    const auto state = [&](const char* channel, size_t index)
    {
        return zorvane::Engine::getWidgetUpdateScript(
            channel, zorvane::Engine::serialiseWidget(widget(index)));
    };
    EXPECT_THAT(web->scripts, ElementsAre(state("other", 3) + state("gain", 1) +
                                          zorvane::Engine::getWidgetUpdateScript(
                                              "gain", std::numeric_limits<float>::quiet_NaN())));
}

TEST_F(IdlePump, ConsoleLinesReachTheLogWhetherTheEditorIsReadyOrNot)
{
    // The fixture's page has loaded but not reported ready; then ready; then closed.
    csoundSays("before ready\n");
    host->idle();
    EXPECT_THAT(product.logText(), HasSubstr("Zorvane INFO: before ready\n"));

    pageReady();
    // One message with two line ends becomes two log entries, each with its own prefix.
    csoundSays("one\ntwo\n");
    host->idle();
    EXPECT_THAT(product.logText(), HasSubstr("Zorvane INFO: one\nZorvane INFO: two\n"));

    plugin().CloseWindow();
    // Csound may print a line in pieces. They are joined until the line end arrives, so "clo" and
    // "sed\n" give one entry.
    csoundSays("clo");
    csoundSays("sed\n");
    host->idle();
    EXPECT_THAT(product.logText(), HasSubstr("Zorvane INFO: closed\n"));
}

} // namespace
