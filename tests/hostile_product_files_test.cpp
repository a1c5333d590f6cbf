// Product files written carelessly or with intent to harm: nesting without bound, huge broken
// descriptors, types that name other folders, special files and out-of-range numbers each give
// a record and a usable result, never a crash, a hang or a flood.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IPlugParameter.h"
#include "ParameterRanges.h"
#include "ProcessorFixtures.h"
#include "ScopedProduct.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/CsoundIncludes.h"
#include "utils/TextExcerpt.h"
#include "utils/WholeFile.h"

namespace
{

using namespace zorvane;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using zorvane_test::makeCsd;
using zorvane_test::ScopedProduct;
using zorvane_test::writeDescriptor;
using zorvane_test::writeStandardDescriptors;

// A depth of 3 gives "[[[]]]", which parses to that many arrays one inside another and no scalar.
std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each search starts one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The standard descriptors are in the product folder before a test body runs. A test writes its
// CSD, calls parse(), and then reads what the parser printed from out and err.
class HostileProductFiles : public testing::Test
{
protected:
    HostileProductFiles() { writeStandardDescriptors(product); }

    std::vector<json> parse()
    {
        // GoogleTest allows one capture of a stream at a time, so parse() must not be called while
        // a test holds a capture of its own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto widgets = Parser::parseCsdForWidgets(product.csdPath());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return widgets;
    }

    ScopedProduct product;
    // Both texts are replaced by each parse(), so a test that parses again has to check the
    // earlier output first.
    std::string out;
    std::string err;
};

TEST(JsonDepth, CountsContainersNotScalars)
{
    // A scalar adds no level and passes even a limit of 0, while an empty array is already one
    // level.
    EXPECT_FALSE(valueNestsTooDeep(json(1), 0));
    EXPECT_TRUE(valueNestsTooDeep(json::array(), 0));
    EXPECT_FALSE(valueNestsTooDeep(json::parse("[[1]]"), 2));
    EXPECT_TRUE(valueNestsTooDeep(json::parse("[[1]]"), 1));
    // The deepest path runs through four containers: the outer object, the array, the object in it
    // and the empty object under "b". Three levels are therefore too few and four are enough.
    EXPECT_TRUE(valueNestsTooDeep(json::parse(R"({"a": [1, {"b": {}}]})"), 3));
    EXPECT_FALSE(valueNestsTooDeep(json::parse(R"({"a": [1, {"b": {}}]})"), 4));
    // Without a second argument the limit is kMaxJsonDepth, and it is inclusive: exactly that many
    // levels pass and one more does not.
    EXPECT_FALSE(valueNestsTooDeep(json::parse(nested(kMaxJsonDepth))));
    EXPECT_TRUE(valueNestsTooDeep(json::parse(nested(kMaxJsonDepth + 1))));
}

TEST(JsonDepth, ExcerptsAreShortAndPrintable)
{
    // The newline is at index 100000 and the tab at 100001, so the position 100002 passed below is
    // the F of FAULT.
    const std::string big = std::string(100000, 'x') + "\n\tFAULT" + std::string(100000, 'y');
    const std::string shown = excerpt(big, 100002, 40);
    // The bound leaves room for 40 characters of text and three dots at each end: 40 + 3 + 3 = 46.
    EXPECT_LE(shown.size(), 46u);
    // The newline and the tab each come out as a blank, which keeps an excerpt on one line of the
    // log.
    EXPECT_THAT(shown, HasSubstr("  FAULT"));
    EXPECT_EQ(shown.substr(0, 3), "...");
    EXPECT_EQ(excerpt("short"), "short");
}

// 100,000 levels of "[" would overflow the stack in any recursive copy of a value.
TEST_F(HostileProductFiles, DeepNestingIsRefusedWithARecord)
{
    // The deep value sits in the middle entry, between two ordinary ones. The refusal takes the
    // whole list with it, so not even button "b" is left in the result.
    product.writeCsd(makeCsd(R"([{"type": "form"}, {"type": "button", "channel": "deep",
                                  "extra": )" +
                             nested(100000) + R"(}, {"type": "button", "channel": "b"}])"));
    const std::string refused = "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    EXPECT_TRUE(parse().empty());
    EXPECT_THAT(out + err, HasSubstr(refused));

    // A second way in is a value that is already parsed and is then merged into a widget. The
    // merge has to be refused before anything is copied, so the widget does not gain "extra".
    json widget = json::parse(R"({"type": "button", "channel": "a"})");
    testing::internal::CaptureStdout();
    Parser::updateJson(widget, json{{"extra", json::parse(nested(100000))}}, 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(refused));
    EXPECT_FALSE(widget.contains("extra"));

    testing::internal::CaptureStdout();
    // The third way in is the props object of a descriptor script. Here the refusal shows as a
    // null value, not as an exception.
    EXPECT_TRUE(
        File::extractPropsFromJS("this.props = {\"a\": " + nested(100000) + "};").is_null());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(refused));
}

// A broken descriptor used by many widgets: one record, a few hundred characters long.
TEST_F(HostileProductFiles, BrokenDescriptorGivesOneShortRecordPerList)
{
    // The body is 1 MiB of characters that are not JSON. A record that quoted it whole would break
    // the length check at the end of this test.
    product.writeFile("zorvane/widgets/junk.js",
                      "this.props = {" + std::string(1 << 20, '@') + "};\n");
    std::string entries = R"([{"type": "form"})";
    // All 100 entries name the same broken type, so a record for each use would show up as a count
    // of 100 instead of 1.
    for (int i = 0; i < 100; ++i)
        entries += R"(, {"type": "junk"})";
    product.writeCsd(makeCsd(entries + "]"));
    const auto widgets = parse();
    // The form alone is left, because an entry whose descriptor cannot be read is dropped from the
    // list.
    EXPECT_EQ(widgets.size(), 1u);
    // On failure the message shows only the first 2000 characters, since the output could then run
    // to many megabytes.
    EXPECT_EQ(occurrences(out, "JSON parse error"), 1u) << out.substr(0, 2000);
    EXPECT_LT(out.size() + err.size(), 2000u);
}

// "../x" would read a descriptor outside the widgets folder; a type is a plain name.
TEST_F(HostileProductFiles, TypesThatAreNotPlainNamesAreRefused)
{
    // From the widgets folder the name climbs two levels, so the file lands as evil.js in the
    // product folder. The assertion below proves that it is really there; otherwise the type could
    // be dropped merely because no descriptor was found.
    writeDescriptor(product, "../../evil", R"({"type": "evil", "channel": "stolen"})");
    ASSERT_TRUE(std::filesystem::exists(product.productDir() + "/evil.js"));
    product.writeCsd(makeCsd(R"([{"type": "form"}, {"type": "../../evil"},
                                 {"type": ")" +
                             std::string(5000, 'w') + R"("}, {"type": "button"}])"));
    const auto widgets = parse();
    // Two of the four entries stay, the form and the button. A refused type does not stop the
    // entries that follow it.
    ASSERT_EQ(widgets.size(), 2u);
    EXPECT_EQ(widgets[1]["type"], "button");
    EXPECT_THAT(out, HasSubstr("Widget type \"../../evil\" is not a plain name"));
    // The type of 5000 letters is refused as well, and the log must not hold even 100 of them in a
    // row.
    EXPECT_THAT(out, Not(HasSubstr(std::string(100, 'w'))));

    // Dots, dashes and underscores may stand inside a name, but the list after this one shows that
    // a dot or a dash may not lead it.
    for (const char* plain : {"button", "rotary_slider", "x-y", "v2.1"})
        EXPECT_TRUE(WidgetDescriptors::isPlainType(plain)) << plain;
    for (const char* odd : {"", ".", "..", ".hidden", "-x", "a/b", "a\\b", "a b", "a\nb"})
        EXPECT_FALSE(WidgetDescriptors::isPlainType(odd)) << odd;
    // Each character is allowed here; 101 of them are too many.
    EXPECT_FALSE(WidgetDescriptors::isPlainType(std::string(101, 'a')));
}

// Devices, FIFOs and folders are not product files; reading one must neither hang nor
// exhaust memory.
TEST_F(HostileProductFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    // Nothing opens this pipe for writing, so a plain blocking open for reading would never
    // return. The kind of file has to be found out before it is opened that way.
    const std::string fifo = product.productDir() + "/pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    EXPECT_FALSE(detail::readWholeFile(fifo, &why));
    EXPECT_EQ(why, "not a regular file");
    // This device never reaches an end of file, so a reader that looked for the size by reading on
    // would not stop.
    EXPECT_FALSE(detail::readWholeFile("/dev/zero", &why));
    EXPECT_EQ(why, "not a regular file");
    EXPECT_FALSE(detail::readWholeFile(product.productDir(), &why));
    EXPECT_EQ(why, "a directory");
    EXPECT_FALSE(File::fileExists(fifo));

    product.writeFile("big.json", std::string(1000, ' '));
    // The limit is inclusive: the file of 1000 bytes fails under a limit of 999 and is read whole
    // under 1000.
    EXPECT_FALSE(detail::readWholeFile(product.productDir() + "/big.json", &why, 999));
    EXPECT_EQ(why, "larger than 999 bytes");
    EXPECT_EQ(detail::readWholeFile(product.productDir() + "/big.json", &why, 1000)->size(), 1000u);

    // The same kinds of file are now reached through the parser: the pipe by an include in the
    // section, the device by a link in the product folder. The call has to return, and it gives no
    // widgets although the button entry itself is well formed.
    product.writeCsd(makeCsd(R"([{"type": "button"}] #include "pipe.json")"));
    // A link cannot be created over an existing name, so a file already there has to go first;
    // remove() does not mind if there is none.
    std::filesystem::remove(product.productDir() + "/TestProduct.json");
    std::filesystem::create_symlink("/dev/zero", product.productDir() + "/TestProduct.json");
    EXPECT_TRUE(parse().empty());
}

// The bounds are put right before the default is looked at, because the default is held to the
// repaired bounds and not to those written in the file.
TEST(ParameterRanges, UnusableNumbersAreMadeUsableAndSaidSo)
{
    struct Case
    {
        std::string range;
        // The members stand in the order default, minimum, maximum, increment, skew, which is not
        // the order of the JSON text.
        DoubleParameterRange expected;
        std::vector<std::string> changes; // a part of each change, in order
    };
    // In the second case the default 2 lies within the swapped bounds 1 to 5, so it stays and
    // gives no record. In the last case 7 falls to the maximum 1, the increment -1 becomes 0 and
    // the skew 0 becomes 1, with one record for each.
    const Case cases[] = {
        {R"({"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.1, "skew": 1})",
         {0.5f, 0.0f, 1.0f, 0.1f, 1.0f},
         {}},
        {R"({"min": 5, "max": 1, "defaultValue": 2, "increment": 0, "skew": 1})",
         {2.0f, 1.0f, 5.0f, 0.0f, 1.0f},
         {"range.min 5 is above range.max 1; the two are swapped"}},
        {R"({"min": -1.7e308, "max": 1.7e308, "defaultValue": 1.5e300, "increment": 0,
             "skew": 1})",
         {1e9f, -1e9f, 1e9f, 0.0f, 1.0f},
         {"range.min -1.7e+308 is beyond 1e+09 in size; -1e+09 is used",
          "range.max 1.7e+308 is beyond",
          "range.defaultValue 1.5e+300 is outside -1e+09 to 1e+09"}},
        {R"({"min": 0, "max": 1, "defaultValue": 7, "increment": -1, "skew": 0})",
         {1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
         {"range.defaultValue 7 is outside 0 to 1; 1 is used", "range.increment -1 is negative",
          "range.skew 0 is not above 0; 1 is used"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.range);
        std::vector<std::string> changes;
        const auto range = usableDoubleRange(json::parse(c.range), changes);
        EXPECT_EQ(range.defaultValue, c.expected.defaultValue);
        EXPECT_EQ(range.minimum, c.expected.minimum);
        EXPECT_EQ(range.maximum, c.expected.maximum);
        EXPECT_EQ(range.increment, c.expected.increment);
        EXPECT_EQ(range.skew, c.expected.skew);
        // This has to be an assertion that stops the test, since the loop below uses one index for
        // both lists.
        ASSERT_EQ(changes.size(), c.changes.size());
        for (size_t i = 0; i < changes.size(); ++i)
            EXPECT_THAT(changes[i], HasSubstr(c.changes[i]));
    }

    std::vector<std::string> changes;
    // Neither bound fits a 32-bit int, so they become -1000000000 and 1000000000. The default 2.9
    // loses its fraction and becomes 2; the count of two changes leaves no record for that.
    const auto ints = usableIntRange(
        json::parse(R"({"min": -3e9, "max": 3000000000, "defaultValue": 2.9})"), changes);
    EXPECT_EQ(ints.minimum, -1000000000);
    EXPECT_EQ(ints.maximum, 1000000000);
    EXPECT_EQ(ints.defaultValue, 2);
    EXPECT_EQ(changes.size(), 2u);

    // Missing or non-numeric members stay errors: the parameter is skipped, as before.
    EXPECT_THROW(
        usableIntRange(json::parse(R"({"min": 0, "max": "9", "defaultValue": 0})"), changes),
        json::exception);
    EXPECT_THROW(usableDoubleRange(json::parse(R"({"min": 0})"), changes), json::exception);
}

TEST(ParameterRanges, IntegerReadingsOfParametersSaturate)
{
    iplug::IParam param;
    // Converting a double that lies outside the range of int is undefined in C++, so Int() has to
    // limit the value before it converts.
    param.InitDouble("wide", 0.0, -1e300, 1e300, 1e-300);
    param.Set(1e300);
    EXPECT_EQ(param.Int(), std::numeric_limits<int>::max());
    param.Set(-1e300);
    EXPECT_EQ(param.Int(), std::numeric_limits<int>::min());
    // A range of 1e12 in steps of 1e-3 has 1e15 steps, far more than an int can hold.
    param.InitDouble("stepped", 0.0, 0.0, 1e12, 1e-3, "", iplug::IParam::kFlagStepped);
    EXPECT_EQ(param.GetStepCount(), std::numeric_limits<int>::max());
}

} // namespace

namespace
{

// A listing stays in the product folder unless the author wrote an absolute path, and stops
// at fixed bounds with a record.
TEST_F(HostileProductFiles, ListingsAreBoundedAndStayInTheProduct)
{
    // This makes twelve folders, each inside the one before and each with one file, 0.wav in the
    // outermost to 11.wav in the innermost. Eight levels take in 0.wav to 7.wav, hence the eight
    // files expected.
    std::string deep = "deep";
    for (int level = 0; level < 12; ++level)
    {
        product.writeFile(deep + "/" + std::to_string(level) + ".wav", "x");
        deep += "/d";
    }
    testing::internal::CaptureStdout();
    const auto listed = File::getFilesOfType("deep", ".wav");
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("stopped at 8 folder levels or 10000 entries"));
    EXPECT_EQ(listed.size(), 8u);

    // The second path begins in a folder that exists and still ends outside the product, so
    // looking at the first part of a path is not enough.
    EXPECT_THROW(File::getFilesOfType("../..", ".wav"), std::filesystem::filesystem_error);
    EXPECT_THROW(File::getFilesOfType("deep/../../..", ".wav"), std::filesystem::filesystem_error);

    // This folder is ten levels below "deep", so 10.wav and 11.wav are left. Levels are counted
    // from the folder asked for: counted from the product folder, both would be beyond the limit.
    const std::string absolute = product.productDir() + "/deep/d/d/d/d/d/d/d/d/d/d";
    EXPECT_EQ(File::getFilesOfType(absolute, ".wav").size(), 2u);
}

} // namespace

namespace
{

// The host sees usable parameters and the log says what was changed.
TEST(HostileParameterRanges, TheProcessorClampsWithARecord)
{
    const zorvane_test::TestProduct product(
        zorvane_test::makeOrchestraCsd(zorvane_test::sectionWith(R"(
            {"type": "rotarySlider", "channel": "flipped",
             "range": {"min": 5, "max": 1, "defaultValue": 1.5e300, "increment": 0, "skew": 1}},
            {"type": "rotarySlider", "channel": "huge",
             "range": {"min": -1.7e308, "max": 1.7e308, "defaultValue": 0, "increment": 0,
                       "skew": 1}},
            {"type": "comboBox", "channel": "many", "automatable": 1, "min": 0, "max": 3e9,
             "defaultValue": 0})"),
                                       "instr 1\nouts a(0), a(0)\nendin\n"));
    const auto host = product.host();
    auto& plugin = zorvane_test::zorvaneOf(*host);
    // The calls below need all three parameters. Their indexes follow the order of the widgets in
    // the section.
    ASSERT_EQ(plugin.engine.parameterCount, 3);
    EXPECT_EQ(plugin.GetParam(0)->GetMin(), 1.0);
    EXPECT_EQ(plugin.GetParam(0)->GetMax(), 5.0);
    // The default 1.5e300 is above the swapped range of 1 to 5, so the parameter starts at 5.
    EXPECT_EQ(plugin.GetParam(0)->Value(), 5.0);
    EXPECT_EQ(plugin.GetParam(1)->GetMin(), -1e9);
    EXPECT_EQ(plugin.GetParam(1)->GetMax(), 1e9);
    EXPECT_EQ(plugin.GetParam(2)->GetMax(), 1e9);
    const std::string log = product.logText();
    EXPECT_THAT(log, HasSubstr("Parameter \"flipped\": range.min 5 is above range.max 1"));
    EXPECT_THAT(log, HasSubstr("Parameter \"huge\": range.max 1.7e+308 is beyond 1e+09"));
    // The combo box has its limits beside its type and not in a "range" object, so the record says
    // "max" and not "range.max".
    EXPECT_THAT(log, HasSubstr("Parameter \"many\": max 3e+09 is beyond 1e+09"));
}

// Csound reads a channel name up to a NUL: the plug-in says so rather than drive a shorter name
// silently.
TEST(HostileChannelNames, ANulInAChannelNameIsRecorded)
{
    // In a raw string the escape reaches the JSON parser as six characters, and it is that parser
    // which turns it into a NUL.
    const zorvane_test::TestProduct product(zorvane_test::makeOrchestraCsd(
        zorvane_test::sectionWith(R"({"type": "rotarySlider", "channel": "gain\u0000x"})"),
        "instr 1\nouts a(0), a(0)\nendin\n"));
    const auto host = product.host();
    // The NUL costs a record, not the parameter.
    EXPECT_EQ(zorvane_test::zorvaneOf(*host).engine.parameterCount, 1);
    EXPECT_THAT(
        product.logText(),
        HasSubstr("Channel \"gain...\" holds a NUL character; Csound uses the name up to it"));
}

// Csound would block reading a FIFO for ever, in the host's thread: the instance stays silent.
TEST(HostileIncludes, AnOrchestraIncludingAFifoIsNotCompiled)
{
    const zorvane_test::TestProduct product(zorvane_test::makeOrchestraCsd(
        zorvane_test::sectionWith(R"({"type": "rotarySlider", "channel": "gain"})"),
        "#include \"pipe.udo\"\ninstr 1\nouts a(0), a(0)\nendin\n"));
    // The pipe has to be in place before host() makes the instance, since the orchestra is looked
    // at then.
    const std::string fifo = product.product.productDir() + "/pipe.udo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto host = product.host();
    EXPECT_NE(zorvane_test::zorvaneOf(*host).engine.compileResult, 0);
    EXPECT_THAT(product.logText(),
                HasSubstr("Csound not started, the instance stays silent: #include \"pipe.udo\""));
    EXPECT_THAT(product.logText(), HasSubstr("names not a regular file"));
}

TEST(HostileIncludes, TargetsThatAreNoRegularFilesAreFoundAtTheirLine)
{
    // The search gets the CSD as text together with a path. The path supplies the folder for the
    // include names and the file name to report; this test never writes a P.csd.
    ScopedProduct product;
    const std::string dir = product.productDir();
    ASSERT_EQ(::mkfifo((dir + "/pipe.udo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir + "/folder.udo");
    // The include is indented and set between bars instead of quotes, and it must be recognised
    // all the same.
    product.writeFile("nested.udo", "opcode x, 0, 0\nendop\n  #include |pipe.udo|\n");
    product.writeFile("plain.udo", "; nothing\n");
    struct Case
    {
        std::string csd;
        int line; // 0: no fault
        std::string why;
    };
    const Case cases[] = {
        {"<Zorvane>\n#include \"pipe.udo\"\n</Zorvane>\n#include \"plain.udo\"\n", 0, ""},
        {"#include \"missing.udo\"\n#includestr \"pipe.udo\"\n", 0, ""},
        {"instr 1\nendin\n#include \"pipe.udo\"\n", 3, "not a regular file"},
        {"\n#include \"folder.udo\"\n", 2, "a directory"},
        {"#include \"/dev/zero\"\n", 1, "not a regular file"},
        {"#include \"plain.udo\"\n#include \"nested.udo\"\n", 3, "not a regular file"},
    };
    for (const auto& c : cases)
    {
        const auto fault = findUnreadableInclude(dir + "/P.csd", c.csd);
        ASSERT_EQ(fault.has_value(), c.line != 0) << c.csd;
        if (!fault)
            continue;
        EXPECT_EQ(fault->line, c.line) << c.csd;
        EXPECT_EQ(fault->why, c.why) << c.csd;
        EXPECT_EQ(fault->file,
                  c.csd.find("nested") != std::string::npos ? dir + "/nested.udo" : dir + "/P.csd");
    }
}

} // namespace
