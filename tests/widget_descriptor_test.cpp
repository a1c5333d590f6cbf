/*
 * Checks how a widget type's default properties are taken out of its JavaScript file. The tests
 * follow the data through finding the braced object after the assignment, parsing it as JSON with
 * a numbered listing logged on failure, and looking a type up through its file on disk. Extraction
 * and lookup answer failure with null JSON, and file loading with empty text, so the causes can
 * only be told apart by what reaches standard output and standard error.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane;
using nlohmann::json;
using testing::HasSubstr;

TEST(WidgetDescriptor, PropsAreTheBracedObjectAfterTheAssignment)
{
    struct Case
    {
        std::string script;
        std::string props; // JSON text, "null" when extraction fails
        std::string errorOutput;
    };
    // The spacing before the equals sign must be a single space: none or two and the assignment is
    // not found. From there the search moves on to the next opening brace, which is why the
    // getDefaults() case gives {"a": 1}. Braces inside strings are counted like others:
    // "{balanced}" adds one of each and still closes, while a lone "{" leaves two opened and one
    // closed.
    const Case cases[] = {
        {R"(this.props = {"a": 1};)", R"({"a": 1})", ""},
        {"class W { constructor() { this.props = {\n \"a\": {\"b\": [1, {}]}\n }; } }",
         R"({"a": {"b": [1, {}]}})", ""},
        {R"(x.props = {"no": 1}; this.props = {"a": 2}; this.props = {"a": 3};)", R"({"a": 2})",
         ""},
        {R"(this.props = getDefaults() || {"a": 1};)", R"({"a": 1})", ""},
        {R"(this.props = {"label": "{balanced}"};)", R"({"label": "{balanced}"})", ""},
        {R"(this.props= {"a": 1};)", "null", "No props object found in the JavaScript file.\n"},
        {R"(this.props  = {"a": 1};)", "null", "No props object found in the JavaScript file.\n"},
        {"", "null", "No props object found in the JavaScript file.\n"},
        {R"(this.props = null;)", "null", "No opening brace for props found.\n"},
        {R"(this.props = {"label": "{"};)", "null", "Mismatched braces in the props object.\n"},
        {R"(this.props = {"a": {"b": 1};)", "null", "Mismatched braces in the props object.\n"},
        // A brace in a comment counts too, and the count closes early.
        {"this.props = {\"a\": 1 // }\n};", "null", ""},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        json props = File::extractPropsFromJS(c.script);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errorOutput) << c.script;
        EXPECT_EQ(props, json::parse(c.props)) << c.script;
        // Malformed JSON is reported on standard output, not standard error. In the comment case
        // the text cut out is {"a": 1 // }, which has balanced braces but does not parse.
        if (c.errorOutput.empty() && props.is_null())
        {
            EXPECT_THAT(out, HasSubstr("JSON parse error: ")) << c.script;
        }
    }
}

TEST(WidgetDescriptor, InvalidPropsAreLoggedWithTheParserMessageTwiceAndNumberedText)
{
    const std::string props = "{\n  \"type\": \"x\",\n}";
    std::string message;
    try
    {
        json parsed = json::parse(props);
    }
    catch (const json::parse_error& e)
    {
        message = e.what();
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(File::extractPropsFromJS("this.props = " + props + ";").is_null());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Zorvane INFO: JSON parse error: " + message +
                  "\nOffending JSON:\nError: Invalid JSON - " + message +
                  "\nOffending JSON:\n1: {\n2:   \"type\": \"x\",\n3: }\n\n");
}

TEST(WidgetDescriptor, ListingsNumberEveryLine)
{
    EXPECT_EQ(Utils::getJsonWithLineNumbers(json::parse(R"({"a": [1], "b": "x"})")),
              "1: {\n2:     \"a\": [\n3:         1\n4:     ],\n5:     \"b\": \"x\"\n6: }\n");
    EXPECT_EQ(Utils::getJsonWithLineNumbers(json(3)), "1: 3\n");
    // Text that parses is listed as re-serialised JSON.
    EXPECT_EQ(Utils::getJsonWithLineNumbers(std::string("[1,\n\n  2]")),
              "1: [\n2:     1,\n3:     2\n4: ]\n");
    // Text that does not parse is listed as given.
    const std::string broken = Utils::getJsonWithLineNumbers(std::string("[1,\n\n  x]\n"));
    EXPECT_THAT(broken, testing::StartsWith("Error: Invalid JSON - [json.exception.parse_error"));
    // The blank line keeps its number, and the final newline does not open a fourth line.
    EXPECT_THAT(broken, testing::EndsWith("\nOffending JSON:\n1: [1,\n2: \n3:   x]\n"));
    EXPECT_THAT(Utils::getJsonWithLineNumbers(std::string("oops")),
                testing::EndsWith("\nOffending JSON:\n1: oops\n"));
    // Text set at run time need not be valid UTF-8; the listing must not fail on it.
    EXPECT_EQ(Utils::getJsonWithLineNumbers(json("a\xff")), "1: \"a\xef\xbf\xbd\"\n");
}

TEST(WidgetDescriptor, LookupReadsTheTypesFileInTheWidgetsDirectory)
{
    zorvane_test::ScopedProduct product;
    zorvane_test::writeDescriptor(product, "slider", R"({"type": "slider", "value": 0.5})");
    EXPECT_EQ(WidgetDescriptors::get("slider"), json::parse(R"({"type": "slider", "value": 0.5})"));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(WidgetDescriptors::get("Slider").is_null());
    EXPECT_TRUE(WidgetDescriptors::get("").is_null());
    std::string out = testing::internal::GetCapturedStdout();
    // The lookup is case-sensitive, so "Slider" misses the file written for "slider". In the
    // record the type follows the colon directly, then a space and the source file's name; an
    // empty type leaves only that space.
    EXPECT_THAT(out, HasSubstr("Zorvane VERBOSE: Invalid widget type:Slider"));
    EXPECT_THAT(out, HasSubstr("Zorvane VERBOSE: Invalid widget type: WidgetDescriptorFiles.cpp"));

    // A missing file and a directory both read as empty text.
    EXPECT_EQ(File::loadJSFile(product.productDir() + "/zorvane/widgets/missing.js"), "");
    EXPECT_EQ(File::loadJSFile(product.productDir() + "/zorvane/widgets"), "");
}

} // namespace
