// zorvaneSetValue and zorvaneSet run in a real Csound performance: the records they queue,
// the channel they write, their cadence and their argument errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OpcodeFixtures.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using Type = ZorvaneOpcodeData::Type;

// Two widget objects joined by a comma, without an enclosing array. Their channels, "gain" and
// "caption", are the ones the orchestras below address.
const char* const sliders = R"({"type": "rotarySlider", "channel": "gain"},
                               {"type": "label", "channel": "caption"})";

// Reads the numbers in queue order. A request without a "value" member throws and so fails the
// test instead of being passed over.
std::vector<double> values(const std::vector<ZorvaneOpcodeData>& requests)
{
    std::vector<double> found;
    for (const auto& request : requests)
        found.push_back(request.json.at("value").get<double>());
    return found;
}

TEST(SetValueOpcode, SendsOnThe33rdCallAndEvery32ndAfterWithTheChannelsValue)
{
    // The init pass counts as a call and passes kCount = 0, so call n carries n - 1.
    OpcodeHost host(sliders, "instr 1\nkCount init 0\nkCount += 1\n"
                             "zorvaneSetValue \"gain\", kCount\nendin\n");
    // With the init pass as call 1, 31 periods end at call 32, one short of the first send. The
    // next period makes call 33, where kCount is 32.
    host.periods(31);
    EXPECT_TRUE(host.takeRequests().empty()); // 32 calls
    host.periods(1);
    auto first = host.takeRequests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, Type::value);
    EXPECT_EQ(first[0].channel, "gain");
    EXPECT_EQ(first[0].identifier, "");
    EXPECT_EQ(first[0].json, (json{{"value", 32.0}}));
    // The JSON library compares 32 and 32.0 as equal, so the floating-point kind needs its own
    // check.
    EXPECT_TRUE(first[0].json["value"].is_number_float());

    // These periods make calls 34 to 97. Calls 65 and 97 send, carrying 64 and 96; the earlier 32
    // is absent because the first batch has already been taken.
    host.periods(64);
    EXPECT_THAT(values(host.takeRequests()), testing::ElementsAre(64.0, 96.0));
    // The channel follows on every call.
    EXPECT_EQ(host.channel("gain"), 96.0);
}

TEST(SetValueOpcode, TriggerOtherThanOneWritesCountsAndSendsNothing)
{
    struct Case
    {
        const char* call;
        bool writes;
    };
    // The expected results fit a trigger cut to a whole number and compared with 1: 1.5 becomes 1
    // and fires, 0.9 becomes 0 and does not, and neither 2 nor -1 matches. Leaving the trigger out
    // acts like 1.
    const std::vector<Case> cases = {
        {"zorvaneSetValue \"gain\", 7, 0", false},   {"zorvaneSetValue \"gain\", 7, 2", false},
        {"zorvaneSetValue \"gain\", 7, 0.9", false}, {"zorvaneSetValue \"gain\", 7, -1", false},
        {"zorvaneSetValue \"gain\", 7, 1.5", true},  {"zorvaneSetValue \"gain\", 7, 1", true},
        {"zorvaneSetValue \"gain\", 7", true},       {"zorvaneSetValue \"gain\", 7, 1", true},
    };
    for (const auto& c : cases)
    {
        OpcodeHost host(sliders, std::string("instr 1\n") + c.call + "\nendin\n");
        // A starting value other than 7 makes an untouched channel distinguishable from a written
        // one.
        host.setChannel("gain", 5.0);
        // With the init pass this makes 41 calls, past the send at call 33 but short of the one at
        // call 65, so a firing trigger queues exactly one record.
        host.periods(40);
        EXPECT_EQ(host.channel("gain"), c.writes ? 7.0 : 5.0) << c.call;
        EXPECT_EQ(host.takeRequests().size(), c.writes ? 1u : 0u) << c.call;
    }
}

TEST(SetValueOpcode, InitRateFormWritesAtOnce)
{
    // The instrument copies "gain" to "seen" right after the write. A write that came later than
    // the first pass would leave 0 in "seen", which reading "gain" afterwards could not reveal.
    OpcodeHost host(sliders, "instr 1\nzorvaneSetValue \"gain\", 0.25\n"
                             "kSeen chnget \"gain\"\nchnset kSeen, \"seen\"\nendin\n");
    host.periods(1);
    EXPECT_EQ(host.channel("seen"), 0.25);
}

// One row of the table below: an instrument body and the requests it must queue.
struct SetCase
{
    const char* name;
    const char* code; // instrument body
    // One object per request, in queue order; an empty list means nothing may be sent. Dots in an
    // identifier nest the value, so "bounds.width" with 10 gives {"bounds": {"width": 10.0}}.
    std::vector<json> expected;
    // Left empty, the identifier is not checked.
    std::string identifier = "";
    std::string channel = "caption";
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetOpcode : public testing::TestWithParam<SetCase>
{
};

TEST_P(SetOpcode, QueuesTheExpectedPropertyObjects)
{
    const auto& c = GetParam();
    // The bracketed score expression gives the note's length in seconds: three periods of 32
    // samples at 48000 samples a second, or 0.002.
    OpcodeHost host(sliders, std::string("instr 1\n") + c.code + "\nendin\n",
                    "i1 0 [3 * 32 / 48000]\n");
    // Six periods outlast the three-period note, so anything sent after its end would show up as a
    // surplus object. The case driven by kPass needs all three passes: it counts 0, 1, 2 and fires
    // only in the last.
    host.periods(6);
    const auto requests = host.takeRequests();
    std::vector<json> objects;
    for (const auto& request : requests)
    {
        EXPECT_EQ(request.type, Type::identifier);
        EXPECT_EQ(request.channel, c.channel);
        if (!c.identifier.empty())
        {
            EXPECT_EQ(request.identifier, c.identifier);
        }
        objects.push_back(request.json);
    }
    // Comparing whole lists checks number, order and content together. The console text is added
    // because a Csound error would explain missing requests.
    EXPECT_EQ(objects, c.expected) << host.takeConsole();
}

// Notes last three control periods: the forms with a trigger send in the init pass and in
// each of the three performance passes.
INSTANTIATE_TEST_SUITE_P(
    Forms, SetOpcode,
    testing::Values(
        SetCase{
            "InitText", R"(zorvaneSet "caption", "text", "Play")", {{{"text", "Play"}}}, "text"},
        SetCase{"MemberListIgnoresValues",
                R"(zorvaneSet "caption", {{"text":"hello"}}, "x", "y")",
                {{{"text", "hello"}}},
                R"("text":"hello")"},
        SetCase{"MemberListWithoutValue",
                R"(zorvaneSet "caption", {{"visible":0}})",
                {{{"visible", 0}}}},
        // "bounds" sorts first and is null: the whole identifier becomes the key.
        SetCase{"MemberListWithNullFirst",
                R"(zorvaneSet "caption", {{"width":0, "bounds":null}}, 5)",
                {{{"bounds", nullptr}, {"width", 0}, {R"("width":0, "bounds":null)", 5.0}}}},
        SetCase{"DottedNumber",
                R"(zorvaneSet "caption", "bounds.width", 10)",
                {{{"bounds", {{"width", 10.0}}}}}},
        SetCase{"DottedText",
                R"(zorvaneSet "caption", "a.b.c", "x")",
                {{{"a", {{"b", {{"c", "x"}}}}}}}},
        SetCase{"InitArray",
                "iValues[] fillarray 1, 2, 3\nzorvaneSet \"caption\", \"samples\", iValues",
                {{{"samples", {1.0, 2.0, 3.0}}}}},
        SetCase{"PerfNumberEveryPass", R"(zorvaneSet 1, "caption", "bounds.width", 120)",
                std::vector<json>(4, {{"bounds", {{"width", 120.0}}}})},
        SetCase{"TriggerTruncatedToZero", R"(zorvaneSet 0.9, "caption", "width", 1)", {}},
        SetCase{"NegativeTriggerFires", R"(zorvaneSet -1, "caption", "width", 1)",
                std::vector<json>(4, {{"width", 1.0}})},
        SetCase{"TriggerFromControlSignal",
                "kPass init 0\nzorvaneSet kPass == 2 ? 1 : 0, \"caption\", \"width\", kPass\n"
                "kPass += 1",
                {{{"width", 2.0}}}},
        SetCase{"PerfTextWithValue", R"(zorvaneSet 1, "caption", "text", "go")",
                std::vector<json>(4, {{"text", "go"}})},
        SetCase{"PerfTextMemberListAlone",
                R"(zorvaneSet 1, "caption", {{"text":"hi","visible":1}})",
                std::vector<json>(4, {{"text", "hi"}, {"visible", 1}})},
        SetCase{"PerfTextKeyAloneIsItsOwnValue", R"(zorvaneSet 1, "caption", "text")",
                std::vector<json>(4, {{"text", "text"}})},
        // With no value the path is the channel's text and the value the identifier's.
        SetCase{"PerfTextDottedAlone", R"(zorvaneSet 1, "caption", "colour.fill")",
                std::vector<json>(4, {{"colour", nullptr}, {"caption", "colour.fill"}})},
        SetCase{"PerfArray",
                "kValues[] fillarray 4, 5\nzorvaneSet 1, \"caption\", \"samples\", kValues",
                std::vector<json>(4, {{"samples", {4.0, 5.0}}})},
        // No value argument and nothing in the identifier: nothing to send.
        SetCase{"KeyWithoutValue", R"(zorvaneSet "caption", "width")", {}},
        SetCase{"EmptyIdentifier", R"(zorvaneSet "caption", "", "x")", {}},
        SetCase{"QuotedChannelKeptAsWritten",
                R"(zorvaneSet "\"caption\"", "text", "q")",
                {{{"text", "q"}}},
                "text",
                "\"caption\""}),
    [](const testing::TestParamInfo<SetCase>& param) { return std::string(param.param.name); });

// The chnset after the faulty line serves as a probe: its channel keeps 0 because the failed init
// pass drops the whole note.
TEST(SetOpcodeErrors, MissingIdentifierFailsTheInitPassAndSendsNothing)
{
    OpcodeHost host(sliders, "instr 1\nzorvaneSet \"caption\"\nchnset 1, \"ran\"\nendin\n");
    host.periods(3);
    // The text is taken once and kept, since both checks below read it.
    const auto console = host.takeConsole();
    EXPECT_THAT(console, HasSubstr("INIT ERROR in instr 1 (opcode zorvaneSet)"));
    EXPECT_THAT(console, HasSubstr("Not enough input arguments"));
    EXPECT_TRUE(host.takeRequests().empty());
    EXPECT_EQ(host.channel("ran"), 0.0); // the note never performed
}

TEST(SetOpcodeErrors, TriggerFormWithoutIdentifierIsRefusedByCsound)
{
    // No form takes a number and one string, so the orchestra does not compile.
    OpcodeHost host(sliders, "instr 1\nzorvaneSet 1, \"caption\"\nendin\n");
    // Csound reports a failed compilation with a nonzero result. Running periods afterwards must
    // still work and queue nothing.
    EXPECT_NE(host.plugin().engine.compileResult, 0);
    host.periods(3);
    EXPECT_TRUE(host.takeRequests().empty());
}

TEST(SetOpcodeErrors, NestedBracketsWarnButStillSend)
{
    // The first identifier has brackets inside its bracketed string, the second a single plain
    // pair. Only the first may draw the warning, so the channel name in the message tells the two
    // apart.
    OpcodeHost host(sliders, "instr 1\nzorvaneSet \"caption\", {{text(\"a (b)\")}}, \"v\"\n"
                             "zorvaneSet \"gain\", \"size(100, 50)\", \"w\"\nendin\n");
    host.periods(1);
    const auto console = host.takeConsole();
    EXPECT_THAT(console, HasSubstr("Zorvane Warning: Ill-formatted arguments passed to "
                                   "channel:\"caption\" Check for brackets within strings.."));
    EXPECT_THAT(console, Not(HasSubstr("channel:\"gain\"")));
    // One request comes from each line, so the warning does not hold back the request it concerns.
    EXPECT_EQ(host.takeRequests().size(), 2u);
}

} // namespace
