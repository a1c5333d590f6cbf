// JSON nested deeper than the fixed limit is refused before it becomes a value: in the
// interface section, in a setter's identifier and in a page message, none of which may then
// exhaust the stack.
#include <string>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneJsonPath.h"

namespace
{

using namespace zorvane_test;

std::string nested(int levels, const std::string& inner = "1")
{
    return std::string(static_cast<size_t>(levels), '[') + inner +
           std::string(static_cast<size_t>(levels), ']');
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings)
{
    const int limit = zorvane::kMaxJsonDepth;
    struct Case
    {
        std::string text;
        bool tooDeep;
    };
    const Case cases[] = {
        {nested(limit), false},
        {nested(limit + 1), true},
        {"{\"a\":" + nested(limit - 1) + "}", false},
        {"{\"a\":" + nested(limit) + "}", true},
        {"\"" + std::string(1000, '[') + "\"", false},
        {"[\"\\\"" + std::string(1000, '{') + "\"]", false}, // an escaped quote stays inside
        {std::string(100000, '['), true},                    // not JSON at all
        {"]]]]" + nested(limit), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zorvane::jsonNestsTooDeep(c.text), c.tooDeep) << c.text.substr(0, 40);
}

TEST(JsonDepth, ASetterIdentifierNestedTooDeeplyIsTakenAsPlainText)
{
    const auto value = zorvane::JsonPath::parseAndFormatJson("\"a\":" + nested(100000));
    ASSERT_TRUE(value.is_object());
    ASSERT_EQ(value.size(), 1u);
    EXPECT_TRUE(value.begin()->is_null());
    // Within the limit it is still JSON.
    EXPECT_TRUE(zorvane::JsonPath::parseAndFormatJson("\"a\":" + nested(10))["a"].is_array());
}

TEST(JsonDepth, AnInterfaceSectionNestedTooDeeplyGivesNoWidgetsAndARecord)
{
    TestProduct product(
        makeOrchestraCsd(sectionWith(R"({"type": "rotarySlider", "channel": "gain", "deep": )" +
                                     nested(100000) + "}"),
                         "instr 1\nendin\n"));
    auto host = product.host();
    EXPECT_TRUE(zorvaneOf(*host).engine.widgets.empty());
    EXPECT_NE(product.logText().find("JSON refused: it nests deeper than 256 levels"),
              std::string::npos);
}

} // namespace
