// Widget opcodes that take any number of arguments accept as many as Csound itself does (it
// refuses more at compile time), and no call overruns the opcode's storage: the setters use
// their first arguments and the getter leaves its output alone.
#include <string>

#include <gtest/gtest.h>

#include "OpcodeFixtures.h"
#include "ZorvaneOpcodeArgs.h"

namespace
{

using namespace zorvane_test;

const char* const kSlider =
    R"({"type": "rotarySlider", "channel": "gain", "bounds": {"height": 60}})";

// count more arguments, ten to a line (Csound reads lines of limited length).
std::string list(int count, const std::string& item)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i % 10 == 0 ? ", \\\n" : ", ") + item;
    return text;
}

TEST(OpcodeArgumentCount, GettersAndSettersTakeManyArgumentsAndIgnoreTheRest)
{
    for (const int extra : {100, 500, zorvane::OpcodeArgs::maxArguments - 5})
    {
        OpcodeHost host(kSlider, "instr 1\n"
                                 "kValue zorvaneGet \"gain\", \"bounds.height\"" +
                                     list(extra, "\"bounds\"") +
                                     "\n"
                                     "chnset kValue, \"seen\"\n"
                                     "zorvaneSet 1, \"gain\", \"text\", \"fast\"" +
                                     list(extra, "\"x\"") +
                                     "\n"
                                     "zorvaneSet 1, \"gain\", \"bounds.width\", 120" +
                                     list(extra, "7") + "\nendin\n");
        host.periods(4);
        // The getter does nothing with more than a channel and an identifier.
        EXPECT_EQ(host.channel("seen"), 0) << extra;
        host.idle();
        const auto widgets = host.widgetsOf("gain");
        ASSERT_EQ(widgets.size(), 1u) << extra;
        EXPECT_EQ(widgets[0]["text"], "fast") << extra;
        EXPECT_EQ(widgets[0]["bounds"]["width"], 120) << extra;
    }
}

} // namespace
