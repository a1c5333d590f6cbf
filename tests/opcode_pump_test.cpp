// Requests made by the setter opcodes reaching the widget list and the page through the idle
// pump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OpcodeFixtures.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;

// The second slider's channel holds literal quote characters: the raw string keeps \" for the JSON
// parser, which turns it into a quote. The pair lets tests check that a request for gain reaches
// both spellings.
const char* const widgets = R"(
    {"type": "rotarySlider", "channel": "gain"},
    {"type": "rotarySlider", "channel": "\"gain\"", "automatable": 0},
    {"type": "label", "channel": "caption", "text": "A"})";

// Builds the expected script from the widget as the engine holds it now, so call it only after
// idle() has merged the requests. An unknown channel gives an empty string.
std::string widgetScript(OpcodeHost& host, const std::string& channel)
{
    const auto [widget, found] = host.plugin().engine.getWidget(channel);
    return found ? zorvane::Engine::getWidgetUpdateScript(channel,
                                                          zorvane::Engine::serialiseWidget(*widget))
                 : "";
}

TEST(OpcodePump, RequestsMadeBeforeThePageWasReadyAreAppliedInOrderAndShownOnceOnTheFirstReadyCall)
{
    OpcodeHost host(widgets, "instr 1\nkN init 0\nzorvaneSet 1, \"caption\", \"order\", kN\n"
                             "kN += 1\nendin\n");
    host.periods(5); // the init pass and five performance passes: orders 0, 0, 1, 2, 3, 4
    // The page becomes ready only after the passes, so all six requests are already waiting when
    // idle() first runs with a page to show them to.
    host.openReadyEditor();
    host.idle();
    // Merged one by one, the last one winning; the page gets the state they left, once.
    EXPECT_EQ(host.widgetsOf("caption")[0]["order"], 4.0);
    EXPECT_THAT(host.scripts(), ElementsAre(widgetScript(host, "caption")));
    // The expected script above comes from the same serialiser, so this literal checks the content
    // on its own; 4.0 and not 4, because the number is stored as floating point.
    EXPECT_THAT(host.scripts().at(0), HasSubstr("\"order\":4.0"));
}

TEST(OpcodePump, ValueRequestReachesEveryWidgetOfTheChannelAndSendsTheValue)
{
    OpcodeHost host(widgets, "instr 1\nzorvaneSetValue \"gain\", 0.5\nendin\n");
    host.openReadyEditor();
    // As above, periods(32) adds the init pass to 32 performance passes, which makes 33 calls.
    host.periods(32); // the 33rd call sends
    host.idle();
    // A value request sends the short script with the bare number, and one script serves both
    // matching widgets.
    EXPECT_THAT(host.scripts(), ElementsAre(zorvane::Engine::getWidgetUpdateScript("gain", 0.5f)));
    for (const char* channel : {"gain", "\"gain\""})
        EXPECT_EQ(host.widgetsOf(channel).at(0)["value"], 0.5) << channel;
    EXPECT_FALSE(host.widgetsOf("caption")[0].contains("value"));
}

TEST(OpcodePump, IdentifierRequestSendsTheWholeWidget)
{
    // Without a leading trigger argument the opcode acts at the init pass, so one period is
    // enough.
    OpcodeHost host(widgets, "instr 1\nzorvaneSet \"gain\", \"bounds.width\", 120\nendin\n");
    host.openReadyEditor();
    host.periods(1);
    host.idle();
    const auto slider = host.widgetsOf("gain").at(0);
    EXPECT_EQ(slider["bounds"]["width"], 120.0);
    // The JSON gives no bounds, so 60 is a default; replacing the whole object instead of merging
    // one key would lose it.
    EXPECT_EQ(slider["bounds"]["height"], 60); // the rest of "bounds" stays
    EXPECT_EQ(host.widgetsOf("\"gain\"").at(0)["bounds"]["width"], 120.0);
    ASSERT_EQ(host.scripts().size(), 1u);
    EXPECT_EQ(host.scripts()[0], widgetScript(host, "gain"));
    EXPECT_THAT(host.scripts()[0], HasSubstr("\"width\":120.0"));
}

TEST(OpcodePump, ARenamedChannelIsFoundByItsNewNameInTheSameAndLaterPeriods)
{
    // Renamed at the init pass; the new name is set in the same period and in every later one.
    OpcodeHost host(widgets, "instr 1\nzorvaneSet \"caption\", \"channel\", \"title\"\n"
                             "zorvaneSet \"title\", \"text\", \"first\"\n"
                             "kN init 0\nkN += 1\nkThird = (kN == 3 ? 1 : 0)\n"
                             "zorvaneSet kThird, \"title\", \"text\", \"later\"\nendin\n");
    host.openReadyEditor();
    host.periods(1);
    host.idle();
    ASSERT_EQ(host.widgetsOf("title").size(), 1u);
    EXPECT_TRUE(host.widgetsOf("caption").empty());
    EXPECT_EQ(host.widgetsOf("title")[0]["text"], "first");
    // kN goes from 2 to 5 here, so the trigger is 1 in just one pass, after the rename has been
    // pumped.
    host.periods(4);
    host.idle();
    EXPECT_EQ(host.widgetsOf("title")[0]["text"], "later");
}

TEST(OpcodePump, UnknownChannelSendsNothingAndChangesNothing)
{
    OpcodeHost host(widgets, "instr 1\nzorvaneSet \"nobody\", \"text\", \"x\"\n"
                             "zorvaneSet \"caption\", \"text\", \"B\"\nendin\n");
    host.openReadyEditor();
    const auto before = host.plugin().engine.widgets;
    host.periods(1);
    host.idle();
    // A single script also shows that the unknown channel, requested first, did not hold up the
    // request behind it.
    EXPECT_THAT(host.scripts(), ElementsAre(widgetScript(host, "caption")));
    EXPECT_EQ(host.widgetsOf("caption")[0]["text"], "B");
    EXPECT_EQ(host.plugin().engine.widgets.size(), before.size());
}

TEST(OpcodePump, SetterFiringEveryPeriodWithTheEditorNeverOpenedDoesNotPileUp)
{
    // kN grows before the set, so the order equals the number of performance passes: 5 x 1500
    // gives 7500.
    OpcodeHost host(widgets,
                    "instr 1\nkN init 0\nkN += 1\nzorvaneSet 1, \"caption\", \"order\", kN\n"
                    "endin\n");
    for (int second = 0; second < 5; ++second)
    {
        host.periods(1500);
        host.idle();
        // idle() has to empty the queue even with no page to send to.
        EXPECT_TRUE(host.takeRequests().empty());
    }
    EXPECT_EQ(host.widgetsOf("caption")[0]["order"], 7500.0);
    // Once the page is ready it is shown the latest state.
    host.openReadyEditor();
    host.periods(1);
    host.idle();
    // One script, not a backlog of the 7500 earlier changes.
    EXPECT_THAT(host.scripts(), ElementsAre(widgetScript(host, "caption")));
    EXPECT_EQ(host.widgetsOf("caption")[0]["order"], 7501.0);
}

} // namespace
