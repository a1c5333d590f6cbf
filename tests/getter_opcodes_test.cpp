// zorvaneGetValue, zorvaneGet and zorvaneDump in a real Csound performance: what their outputs
// show, what they leave untouched, and what they print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OpcodeFixtures.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// The channel of the slider contains quote characters as part of its text, to test matching
// against a plain "gain". Two labels share the channel "twice", and "order" tells which of them an
// opcode picked.
const char* const widgets = R"(
    {"type": "rotarySlider", "channel": "\"gain\"", "value": 0.25,
     "bounds": {"left": 0, "top": 0, "width": 100, "height": 60}},
    {"type": "label", "channel": "caption", "text": "A"},
    {"type": "label", "channel": "twice", "text": "first", "order": 1},
    {"type": "label", "channel": "twice", "text": "second", "order": 2})";

TEST(GetValueOpcode, ReadsTheControlChannel)
{
    // kOut starts at -1 so that a 0 read from the new channel can be told from an output that was
    // not written.
    OpcodeHost host(widgets, "instr 1\nkOut init -1\nkOut zorvaneGetValue \"fresh\"\n"
                             "chnset kOut, \"out\"\niOut zorvaneGetValue \"level\"\n"
                             "chnset iOut, \"initOut\"\nendin\n");
    // Set before the first period because the i-rate form reads the channel once, in the init
    // pass. A later value would not reach "initOut".
    host.setChannel("level", 0.75);
    host.periods(1);
    EXPECT_EQ(host.channel("out"), 0.0); // Csound made the channel with 0
    EXPECT_EQ(host.channel("initOut"), 0.75);
    host.setChannel("fresh", 3.0);
    host.periods(1);
    EXPECT_EQ(host.channel("out"), 3.0);
}

TEST(GetValueOpcode, TriggerMarksThePassesInWhichTheChannelChanged)
{
    OpcodeHost host(widgets, "instr 1\nkVal init -1\nkVal, kTrig zorvaneGetValue \"x\"\n"
                             "chnset kVal, \"val\"\nchnset kTrig, \"trig\"\nendin\n");
    struct Step
    {
        double channel, trigger, value;
    };
    // The first step sets the channel to 0, which doesn't count as a change, so the trigger is 0
    // and kVal keeps its -1. Then 0.5 is new and triggers, the repeated 0.5 doesn't but leaves the
    // value standing, and 0.7 triggers again.
    const Step steps[] = {{0, 0, -1}, {0.5, 1, 0.5}, {0.5, 0, 0.5}, {0.7, 1, 0.7}};
    for (const auto& step : steps)
    {
        host.setChannel("x", step.channel);
        host.periods(1);
        EXPECT_EQ(host.channel("trig"), step.trigger) << step.channel;
        EXPECT_EQ(host.channel("val"), step.value) << step.channel;
    }
}

TEST(GetValueOpcode, TextFormsFailTheirInitPass)
{
    for (const char* call : {"Sv zorvaneGetValue \"x\"", "Sv, kT zorvaneGetValue \"x\""})
    {
        // The chnset comes after the failing call. An init error stops the instrument, so "ran"
        // stays 0, which shows that the call failed and did not merely print a message.
        OpcodeHost host(widgets, std::string("instr 1\n") + call + "\nchnset 1, \"ran\"\nendin\n");
        host.periods(2);
        EXPECT_THAT(host.takeConsole(),
                    HasSubstr("Not yet implemented as none of the current widgets support "
                              "\"channelType\":\"string\""))
            << call;
        EXPECT_EQ(host.channel("ran"), 0.0) << call;
    }
}

// The defaults equal the starting values of kOut and SOut in the test's instrument. A case that
// names no expected result therefore demands that the opcode leaves the output alone. Changing one
// side means changing the other.
struct GetCase
{
    const char* name;
    const char* call; // assigns kOut (starting at -1) or SOut (starting at "untouched")
    double number = -1;
    std::string text = "untouched";
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const GetCase& c, std::ostream* os)
{
    *os << c.name;
}

class GetOpcode : public testing::TestWithParam<GetCase>
{
};

TEST_P(GetOpcode, WritesTheMemberOrLeavesTheOutput)
{
    const auto& c = GetParam();
    OpcodeHost host(widgets, std::string("instr 1\nkOut init -1\nSOut init \"untouched\"\n") +
                                 c.call + "\nchnset kOut, \"out\"\nchnset SOut, \"text\"\nendin\n");
    // The channel holds 0.6 while the widget's own "value" is 0.25, so the result shows which of
    // the two was read.
    host.setChannel("gain", 0.6);
    host.periods(2);
    EXPECT_EQ(host.channel("out"), c.number) << host.takeConsole();
    EXPECT_EQ(host.stringChannel("text"), c.text);
}

// Text cases pass -1 explicitly just to reach the text field behind it. InitForm reads into an
// i-rate variable and copies it to kOut, the output that the test checks. The last lambda turns
// the case names into test names, so they must be unique and contain letters and digits alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, GetOpcode,
    testing::Values(GetCase{"DottedPath", R"(kOut zorvaneGet "gain", "bounds.width")", 100},
                    GetCase{"Key", R"(kOut zorvaneGet "gain", "value")", 0.25},
                    GetCase{"InitForm", R"(iV zorvaneGet "gain", "bounds.height"
kOut = iV)",
                            60},
                    // The widget's channel is quoted; the argument is not.
                    GetCase{"ChannelOnlyReadsTheChannel", R"(kOut zorvaneGet "gain")", 0.6},
                    GetCase{"ChannelOnlyWithoutWidget", R"(kOut zorvaneGet "nobody")"},
                    GetCase{"MissingMember", R"(kOut zorvaneGet "gain", "nothing")"},
                    GetCase{"MissingPath", R"(kOut zorvaneGet "gain", "bounds.depth")"},
                    GetCase{"TextIntoNumber", R"(kOut zorvaneGet "caption", "text")"},
                    GetCase{"ObjectIntoNumber", R"(kOut zorvaneGet "gain", "bounds")"},
                    GetCase{"NoWidget", R"(kOut zorvaneGet "nobody", "value")"},
                    GetCase{"MoreStringsDoNothing", R"(kOut zorvaneGet "gain", "value", "x", "y")"},
                    GetCase{"LastMatchingWidgetWins", R"(kOut zorvaneGet "twice", "order")", 2},
                    GetCase{"Text", R"(SOut zorvaneGet "caption", "text")", -1, "A"},
                    GetCase{"NumberIntoText", R"(SOut zorvaneGet "gain", "value")"},
                    GetCase{"TextFromLastMatch", R"(SOut zorvaneGet "twice", "text")", -1,
                            "second"}),
    [](const testing::TestParamInfo<GetCase>& param) { return std::string(param.param.name); });

TEST(GetOpcode, TextWithTriggerFollowsChangesMadeByThePump)
{
    // Instrument 2 changes the caption; the pump merges it and republishes the widget list.
    OpcodeHost host(widgets, "instr 1\nSText, kTrig zorvaneGet \"caption\", \"text\"\n"
                             "chnset SText, \"text\"\nchnset kTrig, \"trig\"\n"
                             "SQuoted, kQ zorvaneGet \"gain\", \"type\"\nchnset kQ, \"quoted\"\n"
                             "endin\n"
                             "instr 2\nzorvaneSet \"caption\", \"text\", \"B\"\nendin\n");
    std::vector<double> triggers;
    // Runs one control period and notes the trigger, so the list at the end has one entry per
    // pass.
    auto pass = [&]
    {
        host.periods(1);
        triggers.push_back(host.channel("trig"));
    };
    // The first pass triggers because "A" is new to the opcode, and the second gives 0. The third
    // only queues the change, so it gives 0 as well. After the idle pump the fourth pass sees "B"
    // and triggers, and the fifth falls back to 0.
    pass();
    EXPECT_EQ(host.stringChannel("text"), "A");
    pass();
    host.event("i2 0 0.001");
    pass(); // instrument 2 queues its request
    EXPECT_EQ(host.stringChannel("text"), "A");
    // The widget list changes here and not when instrument 2 runs. Without this call the getter
    // would go on seeing "A".
    host.idle();
    pass();
    EXPECT_EQ(host.stringChannel("text"), "B");
    pass();
    EXPECT_THAT(triggers, testing::ElementsAre(1, 0, 0, 1, 0));
    // This form compares channels exactly: the quoted "gain" widget never matches.
    EXPECT_EQ(host.channel("quoted"), 0.0);
}

TEST(GetOpcode, TextWithTriggerFallsToZeroWhenTheMemberStopsBeingText)
{
    OpcodeHost host(widgets, "instr 1\nSText, kTrig zorvaneGet \"caption\", \"note\"\n"
                             "chnset kTrig, \"trig\"\nendin\n"
                             "instr 2\nzorvaneSet \"caption\", \"note\", \"B\"\nendin\n"
                             "instr 3\nzorvaneSet \"caption\", \"note\", 5\nendin\n");
    // At this point the caption has no "note" member. Instrument 2 adds one as text, and the pump
    // makes it visible.
    host.periods(1);
    host.event("i2 0 0.001");
    host.periods(1);
    host.idle();
    // In one period the getter sees the new text and instrument 3 replaces it with a number.
    host.event("i3 0 0.001");
    host.periods(1);
    EXPECT_EQ(host.channel("trig"), 1.0);
    // Now the number replaces the text. The previous pass left the trigger at 1, the state in
    // which a trigger that is merely not updated would be noticed.
    host.idle();
    ASSERT_TRUE(host.widgetsOf("caption").at(0)["note"].is_number());
    std::vector<double> triggers;
    for (int i = 0; i < 3; ++i)
    {
        host.periods(1);
        triggers.push_back(host.channel("trig"));
    }
    // Three zeros show that the opcode writes 0 when the member is no longer text, instead of
    // leaving the 1 in place.
    EXPECT_THAT(triggers, testing::ElementsAre(0, 0, 0));
}

TEST(GetOpcode, SeesWidgetValuesChangedFromTheEditor)
{
    OpcodeHost host(R"({"type": "rotarySlider", "channel": "gain"})",
                    "instr 1\nkOut zorvaneGet \"gain\", \"value\"\nchnset kOut, \"out\"\nendin\n");
    host.periods(1);
    EXPECT_EQ(host.channel("out"), 0.0);
    // The page moves the slider.
    host.openReadyEditor();
    // "obj" is itself a string that holds JSON, which is why its inner quotes are escaped. No idle
    // call follows: the new value is visible to the getter in the very next period.
    ASSERT_TRUE(host.page().SimulateMessage(
        R"({"command":"parameterChange","obj":"{\"paramIdx\":0,\"value\":0.8}"})"));
    host.periods(1);
    EXPECT_DOUBLE_EQ(host.channel("out"), 0.8);
}

TEST(DumpOpcode, PrintsEachMatchingWidgetWithTheIndent)
{
    OpcodeHost host(widgets, "instr 1\nzorvaneDump \"twice\"\nzorvaneDump \"caption\", -1\n"
                             "zorvaneDump \"gain\", 2\nzorvaneDump \"nobody\"\nendin\n");
    // Empties the console of what was printed during startup, so that the text taken below comes
    // from the performance.
    host.takeConsole();
    host.periods(3);
    const auto console = host.takeConsole();
    const auto twice = host.widgetsOf("twice");
    ASSERT_EQ(twice.size(), 2u);
    // Without an indent argument the opcode prints with 4 spaces. For "caption" the -1 gives JSON
    // on a single line, and "gain" uses 2. The newline in the search text checks that each dump
    // ends its line.
    const auto first = console.find(twice[0].dump(4) + "\n");
    const auto second = console.find(twice[1].dump(4) + "\n");
    EXPECT_NE(first, std::string::npos) << console;
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_THAT(console, HasSubstr(host.widgetsOf("caption")[0].dump() + "\n"));
    EXPECT_THAT(console, HasSubstr(host.plugin().engine.widgets[1].dump(2) + "\n"));
    // Init pass only: printed once.
    EXPECT_EQ(console.find(twice[0].dump(4)), console.rfind(twice[0].dump(4)));
}

TEST(DumpOpcode, TriggerFormPrintsOnlyWhenTheTriggerIsExactlyOne)
{
    // kPass counts the periods and selects the trigger: 1, 0.5, 2, -1 and 1 again. The middle
    // three are nonzero but not exactly 1 and must print nothing. The fifth pass shows that the
    // opcode can print more than once.
    OpcodeHost host(widgets, "instr 1\nkPass init 0\nkPass += 1\n"
                             "kTrig = kPass == 1 ? 1 : (kPass == 2 ? 0.5 : (kPass == 3 ? 2 : "
                             "(kPass == 4 ? -1 : 1)))\n"
                             "zorvaneDump kTrig, \"caption\", 2\nendin\n");
    host.takeConsole();
    const auto text = host.widgetsOf("caption")[0].dump(2) + "\n";
    std::vector<int> printed;
    for (int pass = 1; pass <= 5; ++pass)
    {
        host.periods(1);
        // Taking the console in each pass also empties it, so a dump from an earlier pass can't be
        // counted again.
        const auto console = host.takeConsole();
        printed.push_back(console.find(text) != std::string::npos ? 1 : 0);
    }
    EXPECT_THAT(printed, testing::ElementsAre(1, 0, 0, 0, 1));
}

} // namespace
