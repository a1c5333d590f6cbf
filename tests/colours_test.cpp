/*
 * Covers the turning of colour values from widget JSON into hexadecimal text. Names and arrays are
 * first converted on their own, then through Parser::updateJson, which merges a colour key into an
 * existing widget. Much of what cannot be read as a colour becomes #000000, but some combinations
 * raise an exception inside the merge; updateJson logs it to stdout and returns, so the merge
 * tests capture stdout to tell the two outcomes apart.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZorvaneParser.h"

namespace
{

using namespace zorvane;
using nlohmann::json;
using testing::StartsWith;

TEST(Colours, NamedColoursFoldCaseAndSpellGrayOnly)
{
    struct Case
    {
        std::string name;
        std::string colour;
    };
    // Case is ignored but spaces are not trimmed. An unknown name gives #000000, the same text as
    // black, and the grey spellings and transparent count as unknown.
    const Case cases[] = {
        {"red", "#FF0000"},
        {"Red", "#FF0000"},
        {"RED", "#FF0000"},
        {"aqua", "#00FFFF"},
        {"cyan", "#00FFFF"},
        {"black", "#000000"},
        {"white", "#FFFFFF"},
        {"gray", "#808080"},
        {"darkgray", "#A9A9A9"},
        {"darkslategray", "#2F4F4F"},
        {"dimgray", "#696969"},
        {"lightgray", "#D3D3D3"},
        {"lightslategray", "#778899"},
        {"slategray", "#708090"},
        {"aliceblue", "#F0F8FF"},
        {"LightGoldenRodYellow", "#FAFAD2"},
        {"mediumspringgreen", "#00FA9A"},
        {"yellowgreen", "#9ACD32"},
        {"fuchsia", "#FF00FF"},
        {"magenta", "#FF00FF"},
        {"green", "#008000"},
        {"lime", "#00FF00"},
        {"grey", "#000000"},
        {"darkgrey", "#000000"},
        {"darkslategrey", "#000000"},
        {"dimgrey", "#000000"},
        {"lightgrey", "#000000"},
        {"lightslategrey", "#000000"},
        {"slategrey", "#000000"},
        {"rebeccapurple", "#000000"},
        {" red", "#000000"},
        {"red ", "#000000"},
        {"", "#000000"},
        {"transparent", "#000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Colours::getColour(c.name), c.colour) << c.name;
}

TEST(Colours, ValuesBecomeHexadecimalText)
{
    struct Case
    {
        std::string value;
        std::string colour;
    };
    // Text is kept as written when # is followed by exactly 6 or 8 hexadecimal digits. Array
    // components are cut to whole numbers and written with at least two digits, not limited to
    // 255: 255.9 gives ff, 256 gives 100 and 4095 gives fff, so [256, 0, 4095] becomes #10000fff.
    // -1 appears as its 32-bit pattern ffffffff, and 1e300 stops at 7fffffff. A fourth component
    // is dropped.
    const Case cases[] = {
        {R"("#abcdef")", "#abcdef"},
        {R"("#ABCDEF80")", "#ABCDEF80"},
        {R"("#abc")", "#000000"},
        {R"("#abcdeg")", "#000000"},
        {R"("#abcdef8")", "#000000"},
        {R"("abcdef")", "#000000"},
        {R"("#abcdef\n")", "#000000"},
        {R"("Blue")", "#0000FF"},
        {"[0, 128, 255]", "#0080ff"},
        {"[255.9, 0, 0]", "#ff0000"},
        {"[1, 2, 3, 0.5]", "#010203"},
        {"[256, 0, 4095]", "#10000fff"},
        {"[-1, 0, 0]", "#ffffffff0000"},
        {"[-0.5, 15, 16]", "#000f10"},
        {"[1e300, 0, 0]", "#7fffffff0000"},
        {"[1, 2]", "#000000"},
        {"[]", "#000000"},
        {"5", "#000000"},
        {"null", "#000000"},
        {"true", "#000000"},
        {R"({"fill": "red"})", "#000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parser::parseColorValue(json::parse(c.value)), c.colour) << c.value;
}

TEST(Colours, ColourKeyOfAWidgetIsNormalised)
{
    struct Case
    {
        std::string name;
        std::string widget;
        std::string colour;
        std::string expected;
    };
    // Objects are merged member by member, so keep and stroke.x survive. Within stroke, the width
    // is taken only when it is a number and extra is left out, while an object given as background
    // becomes #000000. Other nested objects are followed down to their colours.
    const Case cases[] = {
        {"name", R"({"type": "s"})", R"("red")", R"("#FF0000")"},
        {"array replaces an object", R"({"type": "s", "colour": {"fill": "#111111"}})",
         "[0, 128, 255]", R"("#0080ff")"},
        {"fill, background and stroke object",
         R"({"type": "s", "colour": {"fill": "#111111", "stroke": {"width": 1, "x": 0},
                                     "keep": "#222222"}})",
         R"({"fill": "blue", "background": {"a": 1},
             "stroke": {"colour": "white", "width": 2, "extra": 1}})",
         R"({"fill": "#0000FF", "background": "#000000", "keep": "#222222",
             "stroke": {"colour": "#FFFFFF", "width": 2, "x": 0}})"},
        {"stroke width that is not a number", R"({"type": "s"})",
         R"({"stroke": {"colour": [1, 2, 3], "width": "2"}})",
         R"({"stroke": {"colour": "#010203"}})"},
        {"stroke given as a colour", R"({"type": "s"})", R"({"stroke": "lime"})",
         R"({"stroke": "#00FF00"})"},
        {"nested colour objects to any depth", R"({"type": "s"})",
         R"({"thumb": {"fill": "black", "inner": {"glow": "#ABCDEF80"}}, "track": 7})",
         R"({"thumb": {"fill": "#000000", "inner": {"glow": "#ABCDEF80"}}, "track": "#000000"})"},
        {"empty object leaves a null colour", R"({"type": "s"})", "{}", "null"},
    };
    for (const auto& c : cases)
    {
        json widget = json::parse(c.widget);
        testing::internal::CaptureStdout();
        Parser::updateJson(widget, json{{"colour", json::parse(c.colour)}}, 0);
        // Empty output shows that no exception was logged, so the result below is that of a
        // finished merge.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        // operator[] adds a null member for an absent key, so the row expecting null accepts an
        // absent colour as well as a stored null.
        EXPECT_EQ(widget["colour"], json::parse(c.expected)) << c.name;
    }
}

TEST(Colours, ColourErrorsEndTheMerge)
{
    struct Case
    {
        std::string name;
        std::string widget;
        std::string colour;
        std::string expected;
    };
    // A failed merge leaves the old colour, except for members already written. json visits object
    // keys in sorted order, so in the last row fill becomes #FF0000 before stroke fails and keeps
    // #222222.
    const Case cases[] = {
        {"object onto a colour string", R"({"type": "s", "colour": "#000000"})",
         R"({"fill": "red"})", R"("#000000")"},
        {"array with a non-number", R"({"type": "s", "colour": "#111111"})", R"([1, "2", 3])",
         R"("#111111")"},
        {"members written before the error stay",
         R"({"type": "s", "colour": {"fill": "#111111", "stroke": "#222222"}})",
         R"({"fill": "red", "stroke": {"colour": "blue"}})", R"({"fill": "#FF0000",
                                                                  "stroke": "#222222"})"},
    };
    for (const auto& c : cases)
    {
        json widget = json::parse(c.widget);
        testing::internal::CaptureStdout();
        // The key value sorts after colour and would be merged second; its absence afterwards
        // shows that the exception ended the whole merge, not just the colour.
        Parser::updateJson(widget, json{{"colour", json::parse(c.colour)}, {"value", 1}}, 0);
        EXPECT_THAT(testing::internal::GetCapturedStdout(),
                    StartsWith("Zorvane INFO: JSON exception: "))
            << c.name;
        EXPECT_EQ(widget["colour"], json::parse(c.expected)) << c.name;
        EXPECT_FALSE(widget.contains("value")) << c.name;
    }
}

TEST(Colours, RgbToHexNeedsThreeComponents)
{
    // 10 is a in hexadecimal and is padded to 0a; two components are too few for a colour and give
    // #000000.
    EXPECT_EQ(Parser::rgbToHex({10, 11, 12}), "#0a0b0c");
    EXPECT_EQ(Parser::rgbToHex({10, 11}), "#000000");
}

} // namespace
