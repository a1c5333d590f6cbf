/*
 * Checks the path from a CSD file to the finished list of widgets. The parser picks one JSON
 * source (the section itself, an included file or a companion file), then merges each usable entry
 * onto a copy of its type's descriptor and appends the result to the list. The fixture gives each
 * test its own product with the standard descriptors, and its parse helper keeps the captured
 * output for the assertions that follow. The tests identify widgets mainly by channel, because a
 * generated channel also shows the widget's position in the list.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ParserPatterns.h"
#include "ScopedProduct.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane;
using nlohmann::json;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using zorvane_test::makeCsd;
using zorvane_test::ScopedProduct;
using zorvane_test::writeDescriptor;
using zorvane_test::writeStandardDescriptors;

std::vector<std::string> channelsOf(const std::vector<json>& widgets)
{
    std::vector<std::string> channels;
    for (const auto& widget : widgets)
        channels.push_back(widget.value("channel", std::string("<none>")));
    return channels;
}

// GoogleTest builds a new fixture for each test, so files written or removed by one test do not
// carry over to another. Within a test they stay, and table-driven cases share them.
class WidgetList : public testing::Test
{
protected:
    WidgetList() { writeStandardDescriptors(product); }

    // Parses the product's CSD; the captured standard output lands in out.
    std::vector<json> parse(const std::string& csdPath = "")
    {
        // GoogleTest allows one capture of a stream at a time, so parse must not be called while a
        // test is already capturing. Each call overwrites out and err, so they have to be examined
        // before the next one.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto widgets = Parser::parseCsdForWidgets(csdPath.empty() ? product.csdPath() : csdPath);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return widgets;
    }

    ScopedProduct product;
    std::string out;
    std::string err;
};

TEST(WidgetListPatterns, FormTypeIsFoundAnywhereWithOptionalWhiteSpace)
{
    struct Case
    {
        std::string text;
        bool found;
    };
    // The quotes belong to the pattern: they keep "subtype" and "formula" from matching. The white
    // space allowed around the colon is wider than JSON's, as it includes vertical tab and form
    // feed. A "type" with another value does not end the search, so a later "type": "form" is
    // still found. The match is purely textual and takes no notice of nesting.
    const Case cases[] = {
        {R"([{"type":"form"}])", true},
        {"{\"type\" \t:\n\r\v\f \"form\"}", true},
        {R"({"meta": {"type": "form"}})", true},
        {R"("type" "form")", false},
        {R"("type"::"form")", false},
        {R"("type": "Form")", false},
        {R"("Type": "form")", false},
        {R"("type": "formula")", false},
        {R"("subtype": "form")", false},
        {R"('type': 'form')", false},
        {R"("type": "slider", "x": "type", "form")", false},
        {R"("type": "slider", "type": "form")", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parser::containsFormType(c.text), c.found) << c.text;
}

TEST(WidgetListPatterns, IncludeIsTheFirstQuotedJsonPath)
{
    struct Case
    {
        std::string text;
        std::optional<std::string> path;
    };
    // A candidate that fails does not stop the search: "a.txt" is passed over and "b.json" is
    // found. The path may hold spaces and newlines but no double quote, needs at least one
    // character before .json, and must end with that lower-case extension right before the closing
    // quote. Nothing is required around the directive, so x#include matches, but #includes does
    // not.
    const Case cases[] = {
        {R"(#include "ui.json")", "ui.json"},
        {R"(#include"ui.json")", "ui.json"},
        {"#include \n\t \"dir/a b.json\"", "dir/a b.json"},
        {"#include \"a\nb.json\"", "a\nb.json"},
        {R"(x#include "ui.json"y)", "ui.json"},
        {R"(#include "first.json" #include "second.json")", "first.json"},
        {R"(#include "a.txt" #include "b.json")", "b.json"},
        {R"(#include #include "b.json")", "b.json"},
        {R"(#include "x" y.json")", std::nullopt},
        {R"(#include ".json")", std::nullopt},
        {R"(#include "a.json.bak")", std::nullopt},
        {R"(#include "a.JSON")", std::nullopt},
        {R"(#include 'a.json')", std::nullopt},
        {R"(#includes "a.json")", std::nullopt},
        {R"(#include "a.json)", std::nullopt},
        {R"(include "a.json")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
    {
        auto found = Parser::findJsonInclude(c.text);
        // Builds an optional string from the result so that both branches have one type and a
        // missing match compares equal to std::nullopt.
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.path) << c.text;
    }
}

TEST_F(WidgetList, SourceIsSectionThenIncludeThenCompanionFile)
{
    const std::string absoluteInclude = product.home() + "/elsewhere/abs.json";
    // The path is relative to the product directory and climbs to the home directory, so this is
    // the same file that absoluteInclude names.
    product.writeFile("../../../elsewhere/abs.json", R"([{"type": "button", "channel": "abs"}])");
    product.writeFile("ui/panel.json", R"([{"type": "button", "channel": "included"}])");
    product.writeFile("TestProduct.json", R"([{"type": "button", "channel": "companion"}])");

    struct Case
    {
        std::string section;
        std::vector<std::string> channels;
    };
    // The form pattern decides whether the section is used; without it an include is tried, and
    // without an include the companion. An included or companion file needs no form of its own, as
    // the single buttons here show.
    const Case cases[] = {
        // Valid JSON cannot hold an include line, so the section fails to parse; the include
        // is not consulted.
        {R"([{"type": "form"}, {"type": "button", "channel": "own"}] #include "ui/panel.json")",
         {}},
        {R"([{"type": "form"}, {"type": "button", "channel": "own"}])", {"", "own"}},
        {R"(#include "ui/panel.json")", {"included"}},
        {R"(#include "missing.txt" #include "ui/panel.json" #include "abs.json")", {"included"}},
        {"#include \"" + absoluteInclude + "\"", {"abs"}},
        {R"([{"type": "button", "channel": "own"}])", {"companion"}},
        // Matches the form pattern although no element is a form: the section is used.
        {R"([{"type": "button", "channel": "own", "meta": {"type": "form"}}])", {"own"}},
    };
    for (const auto& c : cases)
    {
        // Only the CSD changes from case to case. The companion file is present throughout, so the
        // empty list for the section that fails to parse also shows that there is no fallback to
        // the companion.
        product.writeCsd(makeCsd(c.section));
        EXPECT_EQ(channelsOf(parse()), c.channels) << c.section;
    }
}

TEST_F(WidgetList, CompanionFileReplacesTheFileNamesExtension)
{
    product.writeFile("plain.json", R"([{"type": "button", "channel": "noDot"}])");
    product.writeFile("two.parts.json", R"([{"type": "button", "channel": "lastDot"}])");
    product.writeFile("dotted.dir/csd.json", R"([{"type": "button", "channel": "dottedDir"}])");
    // The section has neither a form nor an include, which sends the parser to the companion file.
    const std::string section = makeCsd(R"([{"type": "button"}])");
    product.writeFile("plain", section);
    product.writeFile("two.parts.csd", section);
    product.writeFile("dotted.dir/csd", section);

    EXPECT_EQ(channelsOf(parse(product.productDir() + "/plain")),
              std::vector<std::string>{"noDot"});
    EXPECT_EQ(channelsOf(parse(product.productDir() + "/two.parts.csd")),
              std::vector<std::string>{"lastDot"});
    // A dot in a directory name is not an extension.
    EXPECT_EQ(channelsOf(parse(product.productDir() + "/dotted.dir/csd")),
              std::vector<std::string>{"dottedDir"});
}

TEST_F(WidgetList, EntriesAreMergedOntoCopiesOfTheirDescriptors)
{
    product.writeCsd(makeCsd(R"([
        {"type": "form", "size": {"width": 800}},
        {"type": "rotarySlider"},
        {"type": "unknownWidget", "channel": "gone"},
        {"type": "rotarySlider", "channel": "gain", "range": {"max": 10}},
        {"type": "rotarySlider"}
    ])"));
    auto widgets = parse();
    // The assertions below index into the vector, so a wrong size has to end the test here.
    ASSERT_EQ(widgets.size(), 4u);
    // A generated channel is the type followed by the number of widgets already in the list. The
    // unknown type adds nothing and uses up no number, so the last slider, fifth in the section,
    // becomes rotarySlider3.
    EXPECT_EQ(channelsOf(widgets),
              (std::vector<std::string>{"", "rotarySlider1", "gain", "rotarySlider3"}));
    // Nested objects are merged key by key: the entry gives only the width, and the height stays
    // as the descriptor has it.
    EXPECT_EQ(widgets[0]["size"], json::parse(R"({"width": 800, "height": 300})"));
    EXPECT_EQ(widgets[0]["pluginId"], "Zrvn");
    EXPECT_EQ(widgets[2]["range"],
              json::parse(R"({"min": 0, "max": 10, "defaultValue": 0, "increment": 0.01,
                              "skew": 1})"));
    // The previous slider set its maximum to 10. Finding 1 here shows that the change went into
    // that widget's copy and not into a descriptor shared by later entries.
    EXPECT_EQ(widgets[3]["range"]["max"], 1);
    EXPECT_THAT(out, HasSubstr("Invalid widget type:unknownWidget"));
}

TEST_F(WidgetList, FailuresGiveTheirRecordsAndResults)
{
    const std::string widgetsDir = product.productDir() + "/zorvane/widgets";
    // Each of these descriptors fails at a different stage: loading, finding the assignment,
    // finding its brace, balancing the braces, parsing the JSON, and, for the untyped one,
    // merging.
    product.writeFile("zorvane/widgets/empty.js", "");
    product.writeFile("zorvane/widgets/noProps.js", "this.props= {\"type\": \"noProps\"};");
    product.writeFile("zorvane/widgets/noBrace.js", "this.props = null;");
    product.writeFile("zorvane/widgets/unbalanced.js",
                      R"(this.props = {"type": "unbalanced", "label": "{"};)");
    product.writeFile("zorvane/widgets/trailingComma.js",
                      "this.props = {\n\"type\": \"trailingComma\",\n};");
    product.writeFile("zorvane/widgets/untyped.js", R"(this.props = {"channel": ""};)");
    product.writeFile("included.json", R"([{"type": "button", "channel": "included"}])");

    struct Case
    {
        std::string name;
        std::string section;
        std::vector<std::string> channels;
        std::string record; // expected on standard output, or "" for none at all
        std::string errorOutput = "";
    };
    // A failure to obtain or parse the source gives an empty list, while a bad entry or descriptor
    // costs only that entry and the ones after it are still read. A failed merge is different
    // again: the widget stays in the list, which is why the untyped case has two empty channels.
    // Skipped entries do not count towards generated channels, so the button after them is button1
    // in each such case.
    const Case cases[] = {
        {"no section", "", {}, "INFO: No <Zorvane> section found in the file: "},
        {"include missing",
         R"(#include "nothere.json")",
         {},
         "VERBOSE: Error opening JSON file:" + product.productDir() + "/nothere.json"},
        {"companion missing",
         "[]",
         {},
         "VERBOSE: Error opening JSON file:" + product.productDir() + "/TestProduct.json"},
        {"section does not parse",
         R"([{"type": "form"},] #include "included.json")",
         {},
         "INFO: JSON parse error: [json.exception.parse_error.101]"},
        {"comments rejected", "[{\"type\": \"form\"} // note\n]", {}, "INFO: JSON parse error: "},
        {"not an array", R"({"type": "form"})", {}, ""},
        {"not objects passed over",
         R"([1, "x", {"type": "form"}, [], {"type": "button"}])",
         {"", "button1"},
         ""},
        {"descriptor missing",
         R"([{"type": "form"}, {"type": "nope"}, {"type": "button"}])",
         {"", "button1"},
         "VERBOSE: Invalid widget type:nope"},
        {"type is not folded",
         R"([{"type": "form"}, {"type": "Button"}])",
         {""},
         "VERBOSE: Invalid widget type:Button"},
        {"descriptor empty",
         R"([{"type": "form"}, {"type": "empty"}])",
         {""},
         "VERBOSE: Invalid widget type:empty"},
        {"no props assignment",
         R"([{"type": "form"}, {"type": "noProps"}])",
         {""},
         "",
         "No props object found in the JavaScript file.\n"},
        {"no brace",
         R"([{"type": "form"}, {"type": "noBrace"}])",
         {""},
         "",
         "No opening brace for props found.\n"},
        {"unbalanced braces",
         R"([{"type": "form"}, {"type": "unbalanced"}])",
         {""},
         "",
         "Mismatched braces in the props object.\n"},
        {"props do not parse",
         R"([{"type": "form"}, {"type": "trailingComma"}])",
         {""},
         "INFO: JSON parse error: [json.exception.parse_error.101]"},
        {"entry without type",
         R"([{"type": "form"}, {"channel": "x"}, {"type": 3},
                                   {"type": "button"}])",
         {"", "button1"},
         "INFO: Widget entry 2 has no \"type\" text"},
        {"merge fails: descriptor without type",
         R"([{"type": "form"}, {"type": "untyped"}])",
         {"", ""},
         "INFO: JSON exception: "},
        {"merge fails half-way",
         R"([{"type": "form"}, {"type": "comboBox", "channel": "c",
                                     "items": ["a", 1], "value": 2}])",
         {"", "c"},
         "INFO: JSON exception: [json.exception.type_error.302]"},
    };
    for (const auto& c : cases)
    {
        // An empty section text stands for a CSD with no section element at all. That differs from
        // "[]", where a section exists but has no form, so the companion file is tried.
        product.writeCsd(c.section.empty() ? std::string("<CsoundSynthesizer/>")
                                           : makeCsd(c.section));
        EXPECT_EQ(channelsOf(parse()), c.channels) << c.name;
        if (c.record.empty())
            EXPECT_EQ(out, "") << c.name;
        else
            EXPECT_THAT(out, HasSubstr(c.record)) << c.name;
        // Compared in full for each case, so those that leave errorOutput at its default also
        // require standard error to be empty.
        EXPECT_EQ(err, c.errorOutput) << c.name;
    }
}

// A section that does not parse is logged at the CSD's own line and column, as zorvane check
// gives them, not at the section's.
TEST_F(WidgetList, ParseErrorNamesTheCsdsLineAndColumn)
{
    struct Case
    {
        std::string csd;
        std::string position;
    };
    const Case cases[] = {
        {"<CsoundSynthesizer>\n<Zorvane>\n[\n{\"type\": \"form\"},\n]\n</Zorvane>\n",
         "line 5, column 1"},
        {"<CsoundSynthesizer>\n<Zorvane>[{\"type\": \"form\"},]</Zorvane>\n", "line 2, column 28"},
    };
    for (const auto& c : cases)
    {
        product.writeCsd(c.csd);
        parse();
        EXPECT_THAT(out, HasSubstr("parse error at " + c.position + ": syntax error")) << c.csd;
    }
}

TEST_F(WidgetList, PartialMergeKeepsTheKeysBeforeTheFailingOne)
{
    // nlohmann::json keeps object keys sorted, so the merge order is automatable, channel, items,
    // type, value, whatever order the text uses. The number inside items raises the exception: the
    // first two keys are already applied, items keeps the descriptor's text, and value is never
    // reached.
    product.writeCsd(
        makeCsd(R"([{"type": "form"}, {"type": "comboBox", "channel": "c", "automatable": 1,
                                  "items": ["a", 1], "value": 2}])"));
    auto widgets = parse();
    ASSERT_EQ(widgets.size(), 2u);
    EXPECT_EQ(widgets[1]["automatable"], 1);
    EXPECT_EQ(widgets[1]["channel"], "c");
    EXPECT_EQ(widgets[1]["items"], "One, Two");
    EXPECT_FALSE(widgets[1].contains("value"));
}

TEST_F(WidgetList, MissingCsdAndMissingWidgetsDirectory)
{
    parse(product.productDir() + "/absent.csd");
    // Compared in full, so a CSD that cannot be opened produces this one record and nothing
    // further.
    EXPECT_EQ(out,
              "Zorvane INFO: Error opening CSD file: " + product.productDir() + "/absent.csd\n");

    // A directory is not a readable CSD.
    EXPECT_THAT(parse(product.productDir()), IsEmpty());
    EXPECT_THAT(out, HasSubstr("Error opening CSD file: "));

    // Takes away the descriptors written by the fixture. With the directory gone the result is
    // empty, without even the form, unlike a single missing descriptor, which drops only its own
    // entry.
    std::filesystem::remove_all(product.productDir() + "/zorvane");
    product.writeCsd(makeCsd(R"([{"type": "form"}, {"type": "button"}])"));
    EXPECT_THAT(parse(), IsEmpty());
    EXPECT_THAT(out, HasSubstr("VERBOSE: Invalid widget JS files path:" + product.productDir() +
                               "/zorvane/widgets"));
}

TEST_F(WidgetList, MultiMegabyteSections)
{
    // The text is 6,291,456 characters long and each run of spaces 3,145,728. Matching that
    // recursed once for each character would exhaust the stack on input of this size.
    const std::string blob(6 << 20, 'x');
    const std::string spaces(3 << 20, ' ');

    // A form section with one huge string value.
    product.writeCsd(makeCsd(R"([{"type": "form"}, {"type": "button", "blob": ")" + blob + "\"}]"));
    auto widgets = parse();
    ASSERT_EQ(widgets.size(), 2u);
    // get_ref reads the stored string in place, where get would copy the megabytes. It throws if
    // the value is not text.
    EXPECT_EQ(widgets[1]["blob"].get_ref<const std::string&>().size(), blob.size());

    // No form: the include line stands after megabytes of text and white space.
    product.writeFile("late.json", R"([{"type": "button", "channel": "late"}])");
    // The runs of spaces stand before the directive, between it and its path, and after the path,
    // so both the search for a start and the skipping of white space have to cope with long input.
    product.writeCsd(
        makeCsd("[\"" + blob + "\"]" + spaces + "#include" + spaces + "\"late.json\"" + spaces));
    EXPECT_EQ(channelsOf(parse()), std::vector<std::string>{"late"});

    // Many entries: every one is read against its descriptor.
    std::string many = R"([{"type": "form"})";
    // The form is at index 0 and the sliders follow, so the one made with i = 19999 is at index
    // 20000 and takes its channel number from there. Its left comes from the entry and its width
    // of 60 from the descriptor.
    for (int i = 0; i < 20000; ++i)
        many += R"(, {"type": "rotarySlider", "bounds": {"left": )" + std::to_string(i) + "}}";
    product.writeCsd(makeCsd(many + "]"));
    widgets = parse();
    ASSERT_EQ(widgets.size(), 20001u);
    EXPECT_EQ(widgets.back()["channel"], "rotarySlider20000");
    EXPECT_EQ(widgets.back()["bounds"]["left"], 19999);
    EXPECT_EQ(widgets.back()["bounds"]["width"], 60);
}

TEST_F(WidgetList, ContentAndJsonFileAppendToTheGivenList)
{
    std::vector<json> widgets;
    // These calls bypass the fixture's parse helper, so the test has to capture the output itself.
    testing::internal::CaptureStdout();
    // Numbering goes by the size of the list passed in, so it runs on across calls: the first call
    // gives button0, and the second starts at button1. The file that cannot be opened leaves the
    // list as it was. No form is needed at this level, as the choice of source has already been
    // made.
    Parser::parseContent(R"([{"type": "button"}])", widgets);
    Parser::parseContent(R"([{"type": "button"}, {"type": "button"}])", widgets);
    Parser::parseJsonFile(product.productDir() + "/none.json", widgets);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(channelsOf(widgets), (std::vector<std::string>{"button0", "button1", "button2"}));
    EXPECT_THAT(out, HasSubstr("Error opening JSON file:" + product.productDir() + "/none.json"));
}

} // namespace
