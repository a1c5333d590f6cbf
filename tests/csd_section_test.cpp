/*
 * These tests write .csd files into a temporary product and check what the File and Utils
 * functions read from them. Section tests go from the plain text search, through reading the
 * product's own file, to JSON parsing and its error report. Channel tests put header lines into an
 * instruments block and read back the output and input counts, which fall back to 2 and -1 when no
 * line matches. An empty path means the product's own file, so the ScopedProduct has to exist and
 * hold its .csd before a function is called.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane;
using zorvane_test::ScopedProduct;

TEST(ZorvaneSection, FindsTextBetweenFirstOpenAndNextClose)
{
    struct Case
    {
        std::string csd;
        std::optional<std::string> section;
    };
    // A closing tag before the first opening one is skipped, and a second opening tag inside the
    // section is ordinary text. Tags are case-sensitive. An empty section gives an empty string,
    // whereas a missing or unterminated one gives nullopt.
    const Case cases[] = {
        {"x<Zorvane>[1]</Zorvane>y", "[1]"},
        {"<Zorvane></Zorvane>", ""},
        {"<Zorvane>a</Zorvane><Zorvane>b</Zorvane>", "a"},
        {"<Zorvane>a<Zorvane>b</Zorvane>", "a<Zorvane>b"},
        {"</Zorvane><Zorvane>x\r\n</Zorvane>", "x\r\n"},
        {"<Zorvane>unterminated", std::nullopt},
        {"<zorvane>[]</zorvane>", std::nullopt},
        {"no section at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File::findZorvaneSection(c.csd), c.section) << c.csd;
}

TEST(ZorvaneSection, ReadsTheCsdFileNotTheArgument)
{
    ScopedProduct product;
    product.writeCsd("<Zorvane>[{\"type\":\"form\"}]</Zorvane>");
    // The argument holds a complete section of its own, so getting the form back shows that the
    // text came from the product's file.
    EXPECT_EQ(File::getZorvaneSection("<Zorvane>ignored</Zorvane>"), "[{\"type\":\"form\"}]");
    auto parsed = File::parseZorvaneSection("ignored");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)[0]["type"], "form");
}

TEST(ZorvaneSection, UnparsableSectionIsReportedOnStandardError)
{
    // An empty section and a missing one both end as a parse error, since empty text is not valid
    // JSON. The third case shows that comments inside the JSON are refused too.
    const std::string cases[] = {
        "<Zorvane>[{\"type\": }]</Zorvane>",
        "<Zorvane></Zorvane>",
        "<Zorvane>[1] // comment</Zorvane>",
        "no section",
    };
    for (const auto& csd : cases)
    {
        ScopedProduct product;
        product.writeCsd(csd);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(File::parseZorvaneSection("").has_value()) << csd;
        std::string err = ::testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this checks the prefix and leaves
        // the rest of the library's message open.
        EXPECT_EQ(err.rfind("Error parsing JSON: [json.exception.parse_error", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

TEST(ZorvaneSection, MissingCsdGivesEmptySection)
{
    ScopedProduct product;
    EXPECT_EQ(File::getZorvaneSection(""), "");
}

// Scanning must not recurse per character: a section of several megabytes is read whole.
TEST(ZorvaneSection, MultiMegabyteSectionIsReadAndParsed)
{
    std::ostringstream section;
    section << "[{\"type\":\"form\",\"channelConfig\":\"1-1\"}";
    const std::string longText(4 << 20, 'w');
    section << ",{\"type\":\"label\",\"channel\":\"big\",\"text\":\"" << longText << "\"}";
    for (int i = 0; i < 20000; ++i)
        section << ",\n{\"type\":\"rotarySlider\",\"channel\":\"c" << i << "\"}";
    section << "]";
    ScopedProduct product;
    // The 4 MiB text also goes into the orchestra as one line after nchnls, so the channel count
    // lookup is tried on a very long line as well.
    product.writeCsd(zorvane_test::makeCsd(section.str(), "nchnls = 1\n" + longText + "\n"));

    EXPECT_EQ(File::getZorvaneSection(""), "\n" + section.str() + "\n");
    auto parsed = File::parseZorvaneSection("");
    ASSERT_TRUE(parsed.has_value());
    // One form, one label and 20000 sliders.
    EXPECT_EQ(parsed->size(), 20002u);
    EXPECT_EQ(File::getNumberOfOutputChannels(""), 1);
    EXPECT_EQ(Utils::getChannelConfig(""), "1-1");
}

TEST(ChannelCounts, WholeLinesIgnoringCase)
{
    struct Case
    {
        std::string header;
        int outputs;
        int inputs;
    };
    // The first line that matches as a whole wins, so 4 then 6 gives 4, while "nchnls = x" is
    // passed over and the 6 after it counts. After the number only blanks or a comment may follow.
    // 2147483647 is the largest int; 2147483648 does not fit, so its line is treated as no match
    // and the next line gives 3.
    const Case cases[] = {
        {"", 2, -1},
        {"nchnls = 4\n", 4, -1},
        {"  NCHNLS   =   4  \n", 4, -1},
        {"\tNchnls=4\r\n", 4, -1},
        {"\v\fnchnls\t=\f4\v\n", 4, -1},
        {"nchnls = 4 ; four\n", 4, -1},
        {"nchnls = 1;mono\nnchnls_i = 1 // mono\n", 1, 1},
        {"nchnls = 4 /* four */\n", 4, -1},
        {"nchnls = 4 four\n", 2, -1},
        {"nchnls = 4 / 2\n", 2, -1},
        {"nchnls = 4\nnchnls = 6\n", 4, -1},
        {"nchnls = x\nnchnls = 6\n", 6, -1},
        {"nchnls_i = 3\n", 2, 3},
        {"nchnls = 8\nNCHNLS_I = 2\n", 8, 2},
        {"nchnls_i= 1\nnchnls =1\n", 1, 1},
        {"nchnls = 007\n", 7, -1},
        {"nchnls = 0\n", 0, -1},
        {"nchnls = -1\n", 2, -1},
        {"nchnls = 2.5\n", 2, -1},
        {"nchnls =\n", 2, -1},
        {"nchnls 4\n", 2, -1},
        {"xnchnls = 4\n", 2, -1},
        {"nchnls_ii = 4\n", 2, -1},
        {"nchnls = 2147483647\n", 2147483647, -1},
        {"nchnls = 2147483648\nnchnls = 3\n", 3, -1},
        {"nchnls = 99999999999999999999999\n", 2, -1},
    };
    for (const auto& c : cases)
    {
        ScopedProduct product;
        // Every non-empty header ends with its own line end, so the closing tag starts a new line
        // and cannot spoil the last header line.
        product.writeCsd("<Zorvane>[]</Zorvane>\n<CsInstruments>\nsr = 48000\n" + c.header +
                         "</CsInstruments>");
        EXPECT_EQ(File::getNumberOfOutputChannels(""), c.outputs) << c.header;
        EXPECT_EQ(File::getNumberOfInputChannels(""), c.inputs) << c.header;
    }
}

TEST(ChannelCounts, LastLineWithoutLineEndAndExplicitPath)
{
    ScopedProduct product;
    // The final line has no line feed and must still count as a whole line. No product .csd is
    // written here, so the 5 can only come from the path passed in.
    product.writeFile("other.csd", "sr = 1\nnchnls = 5");
    const std::string path = product.productDir() + "/other.csd";
    EXPECT_EQ(File::getNumberOfOutputChannels(path), 5);
    EXPECT_EQ(File::getNumberOfOutputChannels(product.productDir() + "/missing.csd"), 2);
    EXPECT_EQ(File::getNumberOfInputChannels(product.productDir() + "/missing.csd"), -1);
}

} // namespace
