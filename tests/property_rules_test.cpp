/*
 * Runs Parser::updateJson, which merges incoming JSON into a widget in place, and the text helpers
 * escapeJSON and removeQuotes against tables of cases. Most tables go through expectMerges, which
 * parses a case, calls merge and compares the widget and the printed text. merge captures standard
 * output because updateJson reports a JSON error there and does not throw it. An unnamed widget
 * gets its channel first, then the incoming keys are applied in sorted order, and the first error
 * ends the merge with the earlier changes kept. Many expected results follow from that order.
 */
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZorvaneParser.h"

namespace
{

using namespace zorvane;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// One merge as JSON text: widget before, incoming, and widget after. Parsing happens per case, so
// no case sees what another one changed.
struct MergeCase
{
    std::string name;
    std::string widget;
    std::string incoming;
    std::string expected;
    // Matters only where a default channel name is made, as in type T with index 7 giving T7.
    size_t index = 0;
};

// Merges and returns the standard output the merge wrote.
std::string merge(json& widget, const json& incoming, size_t index)
{
    testing::internal::CaptureStdout();
    Parser::updateJson(widget, incoming, index);
    return testing::internal::GetCapturedStdout();
}

void expectMerges(const std::vector<MergeCase>& cases)
{
    // The name goes into each failure message, since the failures of a whole table are reported
    // from the same two lines.
    for (const auto& c : cases)
    {
        json widget = json::parse(c.widget);
        std::string out = merge(widget, json::parse(c.incoming), c.index);
        // Parsed values are compared, not text, so key order and spacing do not count.
        EXPECT_EQ(widget, json::parse(c.expected)) << c.name << "\n" << widget.dump();
        // A value the rules ignore must be ignored silently. Printed text would mean that an error
        // had cut the merge short.
        EXPECT_EQ(out, "") << c.name;
    }
}

TEST(PropertyRules, DefaultChannelNamesUnnamedWidgets)
{
    // A name is made only if the channel key is present and holds an empty string, and the type is
    // not form. An incoming channel is applied after that, so mine replaces the T3 made a moment
    // before.
    expectMerges({
        {"empty channel gets type and index", R"({"type": "T", "channel": ""})", "{}",
         R"({"type": "T", "channel": "T7"})", 7},
        {"incoming channel wins", R"({"type": "T", "channel": ""})", R"({"channel": "mine"})",
         R"({"type": "T", "channel": "mine"})", 3},
        {"form keeps its empty channel", R"({"type": "form", "channel": ""})", "{}",
         R"({"type": "form", "channel": ""})", 2},
        {"named widget keeps its channel", R"({"type": "T", "channel": "x"})", "{}",
         R"({"type": "T", "channel": "x"})", 1},
        {"no channel key, none added", R"({"type": "T"})", "{}", R"({"type": "T"})", 1},
        {"non-string channel untouched", R"({"type": "T", "channel": 0})", "{}",
         R"({"type": "T", "channel": 0})", 1},
    });
}

// range, bounds and size merge one level down: a new max leaves min alone, but an object nested
// inside is replaced whole. sampleRange, items, samples, file and text have rules of their own,
// and the remaining keys are copied as they stand, with names compared by exact case. Some values
// of the wrong shape are dropped and the old one stays; others are errors, tabled further down.
TEST(PropertyRules, KeysMergeByTheirRules)
{
    // Three items become one joined string with min 0 and max 2, the last index, while an empty
    // list gives max 0 and not -1. A sampleRange of 100.7 and 2000 becomes startSample 100 and
    // endSample 2000, and is dropped whole if either number is unusable. In a file path
    // backslashes turn into slashes and those at the end go. A string text fills on and off when
    // the type contains button in any case, and keeps the other members beside them.
    expectMerges({
        {"range merged one level deep",
         R"({"type": "s", "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01,
                                    "skew": 1}})",
         R"({"range": {"max": 10}})",
         R"({"type": "s", "range": {"min": 0, "max": 10, "defaultValue": 0, "increment": 0.01,
                                    "skew": 1}})"},
        {"bounds and size created when absent or null", R"({"type": "s", "size": null})",
         R"({"bounds": {"width": 5}, "size": {"height": 2}})",
         R"({"type": "s", "bounds": {"width": 5}, "size": {"height": 2}})"},
        {"nested members replaced, not merged",
         R"({"type": "s", "bounds": {"inner": {"a": 1, "b": 2}}})",
         R"({"bounds": {"inner": {"a": 3}}})", R"({"type": "s", "bounds": {"inner": {"a": 3}}})"},
        {"bounds array ignored", R"({"type": "s", "bounds": {"width": 5}})",
         R"({"bounds": [1, 2]})", R"({"type": "s", "bounds": {"width": 5}})"},
        {"empty range object changes nothing", R"({"type": "s", "range": "odd"})",
         R"({"range": {}})", R"({"type": "s", "range": "odd"})"},
        {"other keys copied as they stand", R"({"type": "s", "value": 1, "channelType": "number"})",
         R"({"value": [1, {"a": null}], "channelType": "string", "new": true})",
         R"({"type": "s", "value": [1, {"a": null}], "channelType": "string", "new": true})"},
        {"key match is case-sensitive", R"({"type": "s", "range": {"max": 1}})",
         R"({"Range": {"max": 10}, "RANGE": 3})",
         R"({"type": "s", "range": {"max": 1}, "Range": {"max": 10}, "RANGE": 3})"},
        {"sampleRange sets start and end, truncated", R"({"type": "t"})",
         R"({"sampleRange": [100.7, 2000]})",
         R"({"type": "t", "startSample": 100, "endSample": 2000})"},
        {"sampleRange truncates toward zero", R"({"type": "t"})",
         R"({"sampleRange": [-1.9, 18446744073709551615]})",
         R"({"type": "t", "startSample": -1, "endSample": 18446744073709551615})"},
        {"sampleRange of three ignored", R"({"type": "t"})", R"({"sampleRange": [1, 2, 3]})",
         R"({"type": "t"})"},
        {"sampleRange with a non-number ignored", R"({"type": "t"})",
         R"({"sampleRange": [1, "2"]})", R"({"type": "t"})"},
        {"sampleRange beyond 64 bits ignored", R"({"type": "t"})", R"({"sampleRange": [0, 1e300]})",
         R"({"type": "t"})"},
        {"items joined, min and max derived", R"({"type": "c", "min": 4, "max": 9})",
         R"({"items": ["a", "b", "c"]})",
         R"({"type": "c", "items": "a, b, c", "min": 0, "max": 2})"},
        {"explicit max wins over items", R"({"type": "c"})",
         R"({"items": ["a", "b", "c"], "max": 5})",
         R"({"type": "c", "items": "a, b, c", "min": 0, "max": 5})"},
        {"empty items", R"({"type": "c", "items": "x", "max": 3})", R"({"items": []})",
         R"({"type": "c", "items": "", "min": 0, "max": 0})"},
        {"items as text ignored", R"({"type": "c", "items": "x"})", R"({"items": "a, b"})",
         R"({"type": "c", "items": "x"})"},
        {"samples stored as floating point", R"({"type": "t", "samples": [9]})",
         R"({"samples": [0, 1, 0.5, -3]})", R"({"type": "t", "samples": [0.0, 1.0, 0.5, -3.0]})"},
        {"samples not an array ignored", R"({"type": "t", "samples": [9]})", R"({"samples": 3})",
         R"({"type": "t", "samples": [9]})"},
        {"file separators normalised", R"({"type": "f"})",
         R"({"file": "C:\\samples\\drums\\kick.wav\\\\"})",
         R"({"type": "f", "file": "C:/samples/drums/kick.wav"})"},
        {"file not a string ignored", R"({"type": "f", "file": "a"})", R"({"file": 3})",
         R"({"type": "f", "file": "a"})"},
        {"text on a button sets on and off", R"({"type": "button", "text": {"x": "y"}})",
         R"({"text": "Play"})", R"({"type": "button", "text": {"x": "y", "on": "Play",
                                                          "off": "Play"}})"},
        {"button test ignores case and position", R"({"type": "myBUTTONwidget"})",
         R"({"text": "Go"})", R"({"type": "myBUTTONwidget", "text": {"on": "Go", "off": "Go"}})"},
        {"text elsewhere replaced by the string", R"({"type": "label", "text": {"on": "a"}})",
         R"({"text": "Play"})", R"({"type": "label", "text": "Play"})"},
        {"text escaped", R"({"type": "label"})", "{\"text\": \"a\\nb\\\"c\"}",
         R"({"type": "label", "text": "a\\nb\\\"c"})"},
        {"text object members escaped", R"({"type": "button", "text": {"on": "1", "off": "0"}})",
         R"({"text": {"on": "tab\there"}})",
         R"({"type": "button", "text": {"on": "tab\\there", "off": "0"}})"},
        {"text number ignored", R"({"type": "label", "text": "a"})", R"({"text": 4})",
         R"({"type": "label", "text": "a"})"},
    });
}

// These results depend on the incoming object being walked by sorted key, not in the order the
// text gives.
TEST(PropertyRules, SortedKeyOrderDecidesBetweenDerivedAndExplicitKeys)
{
    // First case: endSample writes 1, sampleRange then writes 10 and 20, and startSample writes 2
    // last, leaving 2 and 20. Likewise items sets min to 0 before min sets 7. text comes before
    // type, so it is still treated as a label's. The default channel is made before any key, hence
    // a4 and not b4.
    expectMerges({
        {"sampleRange overrides endSample, startSample overrides sampleRange", R"({"type": "t"})",
         R"({"endSample": 1, "startSample": 2, "sampleRange": [10, 20]})",
         R"({"type": "t", "startSample": 2, "endSample": 20})"},
        {"min after items wins", R"({"type": "c"})", R"({"items": ["a"], "min": 7})",
         R"({"type": "c", "items": "a", "min": 7, "max": 0})"},
        {"text sees the type before it is replaced", R"({"type": "label"})",
         R"({"text": "Hi", "type": "button"})", R"({"type": "button", "text": "Hi"})"},
        {"default channel uses the descriptor's type", R"({"type": "a", "channel": ""})",
         R"({"type": "b"})", R"({"type": "b", "channel": "a4"})", 4},
    });
}

TEST(PropertyRules, JsonErrorsEndTheMergeWithARecord)
{
    struct Case
    {
        std::string name;
        std::string widget;
        std::string incoming;
        std::string expected;
    };
    // In the first case automatable and channel sort before items and stay, items leaves nothing
    // behind, and max and value are never reached. A text object is written member by member, so a
    // remains although b fails. A widget whose empty channel needs a name but whose type is
    // missing or no string fails before the first key, so value is not applied.
    const Case cases[] = {
        {"non-string item: keys before applied, keys after not", R"({"type": "c"})",
         R"({"automatable": 1, "channel": "x", "items": ["a", 2], "max": 3, "value": 1})",
         R"({"type": "c", "automatable": 1, "channel": "x"})"},
        {"non-number sample", R"({"type": "t"})", R"({"samples": [1, "2"], "value": 1})",
         R"({"type": "t"})"},
        {"boolean sample", R"({"type": "t"})", R"({"samples": [true]})", R"({"type": "t"})"},
        {"bounds holding an array", R"({"type": "s", "bounds": [1]})",
         R"({"bounds": {"width": 3}})", R"({"type": "s", "bounds": [1]})"},
        {"button text holding a string", R"({"type": "button", "text": "old"})",
         R"({"text": "new"})", R"({"type": "button", "text": "old"})"},
        {"text object with a non-string member", R"({"type": "label"})",
         R"({"text": {"a": "x", "b": 1}})", R"({"type": "label", "text": {"a": "x"}})"},
        {"widget without a type", R"({"channel": ""})", R"({"value": 1})", R"({"channel": ""})"},
        {"widget type not a string", R"({"type": 1, "channel": ""})", R"({"value": 1})",
         R"({"type": 1, "channel": ""})"},
        {"widget not an object", "[]", R"({"value": 1})", "[]"},
    };
    for (const auto& c : cases)
    {
        json widget = json::parse(c.widget);
        std::string out = merge(widget, json::parse(c.incoming), 0);
        EXPECT_EQ(widget, json::parse(c.expected)) << c.name << "\n" << widget.dump();
        // The bracketed part is how the JSON library begins its own messages, so this also shows
        // that the failure came from there.
        EXPECT_THAT(out, StartsWith("Zorvane INFO: JSON exception: [json.exception.")) << c.name;
        // One line break means one record: the merge stops at the first error and does not report
        // each later key.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name;
    }
}

TEST(PropertyRules, IncomingThatIsNotAnObjectOnlyNamesTheChannel)
{
    // There are no keys to apply, yet this is no error: nothing is printed, and the empty channel
    // still gets its name from type and index.
    for (const char* incoming : {"null", "[1, 2]", "\"text\"", "5"})
    {
        json widget = json::parse(R"({"type": "T", "channel": ""})");
        EXPECT_EQ(merge(widget, json::parse(incoming), 2), "") << incoming;
        EXPECT_EQ(widget, json::parse(R"({"type": "T", "channel": "T2"})")) << incoming;
    }
}

TEST(PropertyRules, MergingAWidgetIntoItself)
{
    json widget = json::parse(R"({"type": "c", "items": ["a", "b"], "range": {"max": 1}})");
    // Target and source are the same object, so items turns into a string, and min and max are
    // added, in the very object being read. The result has to be that of merging a separate copy.
    Parser::updateJson(widget, widget, 0);
    EXPECT_EQ(widget, json::parse(R"({"type": "c", "items": "a, b", "min": 0, "max": 1,
                                      "range": {"max": 1}})"));
}

TEST(PropertyRules, EscapeJsonWritesTwoCharacterEscapes)
{
    struct Case
    {
        std::string text;
        std::string escaped;
    };
    // Only characters with a two-character escape change. Other control characters and the bytes
    // of UTF-8 text pass through. The case with a zero byte gives its length of 5, because the
    // string would otherwise end at that byte.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {std::string("\x01\x1f\v\0x", 5), std::string("\x01\x1f\v\0x", 5)},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parser::escapeJSON(c.text), c.escaped) << c.text;
}

TEST(PropertyRules, RemoveQuotesDropsEveryDoubleQuote)
{
    struct Case
    {
        std::string text;
        std::string result;
    };
    // Quotes go wherever they stand, not just as a pair around the text, and a text of nothing but
    // quotes becomes empty. Single quotes stay.
    const Case cases[] = {
        {"\"gain\"", "gain"}, {"ga\"in", "gain"}, {"\"\"\"", ""},
        {"it's", "it's"},     {"", ""},           {"no quotes", "no quotes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parser::removeQuotes(c.text), c.result) << c.text;
}

} // namespace
