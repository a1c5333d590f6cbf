// Identifier parsing and dotted-path access used by the widget opcodes.
#include <gtest/gtest.h>

#include "ZorvaneJsonPath.h"

using nlohmann::json;
using namespace zorvane::JsonPath;

TEST(OpcodeSplit, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne)
{
    // Only one empty piece is dropped at the end, so "." still gives one of the two around its
    // dot. Empty text gives no piece at all, which fits the empty path that setJsonValue() leaves
    // without effect below.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a.b.c", {"a", "b", "c"}}, {"a.b.", {"a", "b"}},
        {"a..b", {"a", "", "b"}},   {".", {""}},
        {".a", {"", "a"}},          {"", {}},
        {"plain", {"plain"}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(split(text, '.'), pieces) << text;
}

TEST(OpcodeParseAndFormatJson, MemberListsParseAndOtherTextBecomesFirstPieceKey)
{
    // Text that does not parse as members becomes a single key, cut at the first dot, with null as
    // its value: "bounds.width" keeps only "bounds". Blank text must give an empty object, not an
    // object with an empty key.
    const std::vector<std::pair<std::string, json>> cases = {
        {R"("text":"hello")", {{"text", "hello"}}},
        {R"("width":0, "bounds":null)", {{"width", 0}, {"bounds", nullptr}}},
        {"bounds", {{"bounds", nullptr}}},
        {"bounds.width", {{"bounds", nullptr}}},
        {"a.b.c", {{"a", nullptr}}},
        {"", json::object()},
        {" \t\n", json::object()},
        // Without a quote no member list can parse, whatever else the text holds.
        {"a: 1, b", {{"a: 1, b", nullptr}}},
        {"{x}.y", {{"{x}", nullptr}}},
        // Comments are not JSON.
        {R"("a":1 /* c */)", {{"\"a\":1 /* c */", nullptr}}},
        {R"x(text("a (b)"))x", {{R"x(text("a (b)"))x", nullptr}}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseAndFormatJson(text), expected) << text;
}

TEST(OpcodeSetJsonValue, CreatesObjectsOnTheWayAndReplacesTheLastMember)
{
    // The null is what parseAndFormatJson() leaves for "bounds.width", so the setter has to turn
    // it into an object before it can store the width.
    json object = {{"bounds", nullptr}};
    setJsonValue(object, "bounds.width", 10.0);
    // The extra parentheses keep the preprocessor from splitting the braced list into macro
    // arguments at its commas.
    EXPECT_EQ(object, (json{{"bounds", {{"width", 10.0}}}}));

    setJsonValue(object, "bounds.width", 20.0);
    setJsonValue(object, "a.b.c", "x");
    EXPECT_EQ(object["bounds"]["width"], 20.0);
    EXPECT_EQ(object["a"]["b"]["c"], "x");

    // A member on the way that is not an object is replaced instead of throwing.
    json number = {{"a", 1}};
    // nlohmann::json throws when a number is indexed with a string key, so the 1 has to give way
    // to an object first.
    EXPECT_NO_THROW(setJsonValue(number, "a.b", 2));
    EXPECT_EQ(number, (json{{"a", {{"b", 2}}}}));

    // The path's pieces are split()'s.
    const std::vector<std::pair<std::string, json>> paths = {
        {"a.", {{"a", 7}}},
        {"a..", {{"a", {{"", 7}}}}},
        {".", {{"", 7}}},
        {".a", {{"", {{"a", 7}}}}},
    };
    for (const auto& [path, expected] : paths)
    {
        // Each path starts from an empty object, because a member left by the path before would
        // break the comparison of whole objects.
        json target = json::object();
        setJsonValue(target, path, 7);
        EXPECT_EQ(target, expected) << path;
    }

    json unchanged = {{"k", 1}};
    setJsonValue(unchanged, "", 5);
    EXPECT_EQ(unchanged, (json{{"k", 1}}));
}

TEST(OpcodeGetJsonValue, ReadsByKeyOrDottedPath)
{
    const json widget = {{"bounds", {{"width", 100}}}, {"text", "A"}, {"value", 0.5}};
    // The result is a pointer, null when nothing is found, so this has to stop the test before the
    // next line dereferences it.
    ASSERT_NE(getJsonValue(widget, "bounds.width"), nullptr);
    EXPECT_EQ(*getJsonValue(widget, "bounds.width"), 100);
    EXPECT_EQ(*getJsonValue(widget, "text"), "A");
    EXPECT_EQ(getJsonValue(widget, "missing"), nullptr);
    EXPECT_EQ(getJsonValue(widget, "bounds.height"), nullptr);
    // "text" holds the string "A", which has no members to step into: the lookup ends in null, as
    // it does for an array at the root.
    EXPECT_EQ(getJsonValue(widget, "text.deeper"), nullptr);
    EXPECT_EQ(getJsonValue(json::array(), "text"), nullptr);
}

TEST(OpcodeBracketCheck, WarnsOnlyForBracketsInsideTheOuterPair)
{
    // The x delimiter is needed because the text itself contains )", which would end a plain raw
    // string early.
    EXPECT_TRUE(hasNestedBrackets(R"x(text("a (b)"))x"));
    EXPECT_FALSE(hasNestedBrackets("size(100, 50)"));
    EXPECT_FALSE(hasNestedBrackets("no brackets"));
    // A closing bracket before the opening one, or an opening one left alone, forms no outer pair,
    // so nothing counts as nested.
    EXPECT_FALSE(hasNestedBrackets(")("));
    EXPECT_FALSE(hasNestedBrackets("open(only"));
}

TEST(OpcodeChannelMatch, QuotesIgnoredOnlyWhenAsked)
{
    // The quotes are part of the stored name, six characters in all. The flag decides whether they
    // count, but the rest must match in full, so neither "gai" nor "gains" passes.
    const json quoted = {{"channel", "\"gain\""}};
    EXPECT_TRUE(channelMatches(quoted, "gain", true));
    EXPECT_FALSE(channelMatches(quoted, "gain", false));
    EXPECT_TRUE(channelMatches(quoted, "\"gain\"", false));
    EXPECT_FALSE(channelMatches(quoted, "gai", true));
    EXPECT_FALSE(channelMatches(quoted, "gains", true));
    // A number is not converted to text for the comparison, and a widget without a channel does
    // not match even the empty name.
    EXPECT_FALSE(channelMatches(json{{"channel", 3}}, "3", true));
    EXPECT_FALSE(channelMatches(json{{"type", "form"}}, "", true));
}
