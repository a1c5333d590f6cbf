/*
 * Checks how channel configuration strings are judged against limits, looked up in a product's CSD
 * and turned into one input-output layout. validateChannelConfig gets its string and limits
 * directly, while getChannelConfig and getIOChannalConfig read what a ScopedProduct holds, so the
 * product must exist and its CSD be written before the call. Most cases sit in tables, and where
 * messages matter stderr is captured around the call and read back before the next case starts.
 */
#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "Zorvane.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane;
using zorvane_test::makeCsd;
using zorvane_test::ScopedProduct;

// Builds the complete expected line, newline included, because the tests compare captured stderr
// for equality and not for a part of it.
std::string limitMessage(int inputs, int maxInputs, int outputs, int maxOutputs)
{
    return "Error: Channel configuration exceeds the maximum limits. Inputs: " +
           std::to_string(inputs) + ", MaxInputs: " + std::to_string(maxInputs) +
           ", Outputs: " + std::to_string(outputs) + ", MaxOutputs: " + std::to_string(maxOutputs) +
           "\n";
}

TEST(ChannelConfigCheck, TokensAgainstLimits)
{
    struct Case
    {
        std::string config;
        int maxInputs;
        int maxOutputs;
        bool passes;
        std::string printed;
    };
    // Limits are inclusive, and whitespace of any of the kinds used here separates tokens. A lone
    // number counts for both directions, so "3" is 3 in and 3 out. A dotted input is summed:
    // "2.1-2" needs 2 + 1 = 3 inputs and fails a limit of 2. With several bad tokens the first is
    // reported, and a malformed one is named without its neighbours. The last sum, 4294967294,
    // exceeds a 32-bit int, so its message cannot come from limitMessage.
    const Case cases[] = {
        {"", 0, 0, true, ""},
        {"  \t ", 0, 0, true, ""},
        {"2-2", 2, 2, true, ""},
        {"1-2", 2, 2, true, ""},
        {"2", 2, 2, true, ""},
        {"3", 2, 4, false, limitMessage(3, 2, 3, 4)},
        {"1.1-2", 2, 2, true, ""},
        {"2.1-2", 2, 2, false, limitMessage(3, 2, 2, 2)},
        {"2-2", 1, 1, false, limitMessage(2, 1, 2, 1)},
        {"1-1 4-4", 2, 2, false, limitMessage(4, 2, 4, 2)},
        {"4-4 9-9", 2, 2, false, limitMessage(4, 2, 4, 2)},
        {"1-1\n2-2\t0-1", 2, 2, true, ""},
        {"1-3", 2, 2, false, limitMessage(1, 2, 3, 2)},
        {"02-0002", 2, 2, true, ""},
        {"2-2-2", 2, 2, false, "Error: Invalid channel configuration: 2-2-2\n"},
        {"a-2", 2, 2, false, "Error: Invalid channel configuration: a-2\n"},
        {"-2", 2, 2, false, "Error: Invalid channel configuration: -2\n"},
        {"2-", 2, 2, false, "Error: Invalid channel configuration: 2-\n"},
        {"+1-2", 2, 2, false, "Error: Invalid channel configuration: +1-2\n"},
        {"2x-2", 2, 2, false, "Error: Invalid channel configuration: 2x-2\n"},
        {"1-1.1", 2, 2, false, "Error: Invalid channel configuration: 1-1.1\n"},
        {"1.1", 2, 2, false, "Error: Invalid channel configuration: 1.1\n"},
        {".1-2", 2, 2, false, "Error: Invalid channel configuration: .1-2\n"},
        {"1.1.1-2", 8, 8, false, "Error: Invalid channel configuration: 1.1.1-2\n"},
        {"99999999999-2", 8, 8, false, "Error: Invalid channel configuration: 99999999999-2\n"},
        {"1-1 x", 8, 8, false, "Error: Invalid channel configuration: x\n"},
        {"2147483647.2147483647-1", 2147483647, 1, false,
         "Error: Channel configuration exceeds the maximum limits. Inputs: 4294967294, MaxInputs: "
         "2147483647, Outputs: 1, MaxOutputs: 1\n"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Utils::validateChannelConfig(c.config, c.maxInputs, c.maxOutputs), c.passes)
            << c.config;
        // Equality also holds the passing cases to printing nothing.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.config;
    }
}

TEST(ChannelConfig, ReadFromTheFirstFormThatHasIt)
{
    struct Case
    {
        std::string section;
        std::string config;
    };
    // A form without a string value is passed over, so the number 12 gives the default 2-2 just as
    // a missing key does. Other widget types do not count, even when they come first.
    const Case cases[] = {
        {R"([{"type":"form","channelConfig":"1-2"}])", "1-2"},
        {R"([{"type":"form"}])", "2-2"},
        {R"([{"type":"form"},{"type":"form","channelConfig":"4-4"}])", "4-4"},
        {R"([{"type":"form","channelConfig":"1-1"},{"type":"form","channelConfig":"4-4"}])", "1-1"},
        {R"([{"type":"slider","channelConfig":"8-8"},{"type":"form","channelConfig":"1-1"}])",
         "1-1"},
        {R"([{"type":"form","channelConfig":12}])", "2-2"},
        {R"({"a":{"type":"form","channelConfig":"3-3"}})", "3-3"},
        {R"([])", "2-2"},
    };
    for (const auto& c : cases)
    {
        ScopedProduct product;
        product.writeCsd(makeCsd(c.section));
        // The argument has no bearing on the result: the configuration comes from the CSD written
        // just above.
        EXPECT_EQ(Utils::getChannelConfig("ignored"), c.config) << c.section;
    }
}

TEST(ChannelConfig, BrokenOrMissingSectionFallsBackToDefault)
{
    ScopedProduct product;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Utils::getChannelConfig(""), "2-2");
    // The closing brace and bracket are left out, so the whole section fails to parse and its
    // readable "1-1" is not used.
    product.writeCsd(makeCsd("[{\"type\":\"form\",\"channelConfig\":\"1-1\""));
    EXPECT_EQ(Utils::getChannelConfig(""), "2-2");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error parsing JSON: "),
              std::string::npos);
}

TEST(IOChannelConfig, OrchestraCountsWhenTheConfigurationFits)
{
    struct Case
    {
        std::string section;
        std::string header;
        std::string io;
        std::string printed;
    };
    // The orchestra's nchnls and nchnls_i are the limits, and inputs follow nchnls when nchnls_i
    // is absent. A configuration that fits yields the orchestra's own counts: "1-1" under nchnls =
    // 4 becomes "4-4". One that does not fit prints the limit message and yields "2-2", even where
    // the orchestra has one channel.
    const Case cases[] = {
        {R"([{"type":"form"}])", "nchnls = 2\n", "2-2", ""},
        {R"([{"type":"form","channelConfig":"2-8"}])", "nchnls = 8\nnchnls_i = 2\n", "2-8", ""},
        {R"([{"type":"form"}])", "nchnls = 1\nnchnls_i = 1\n", "2-2", limitMessage(2, 1, 2, 1)},
        {R"([{"type":"form","channelConfig":"1.1-2"}])", "nchnls = 2\nnchnls_i = 2\n", "2-2", ""},
        {R"([{"type":"form","channelConfig":"1-1 4-4"}])", "nchnls = 2\n", "2-2",
         limitMessage(4, 2, 4, 2)},
        {R"([{"type":"form","channelConfig":"1-1"}])", "nchnls = 4\n", "4-4", ""},
        {R"([{"type":"form","channelConfig":"1-2"}])", "nchnls = 2\nnchnls_i = 1\n", "1-2", ""},
        {R"([{"type":"form","channelConfig":"0-6"}])", "nchnls = 6\nnchnls_i = 0\n", "0-6", ""},
        // An instrument's layout: no input, whatever inputs the orchestra has.
        {R"([{"type":"form","channelConfig":"0-2"}])", "nchnls = 2\n", "0-2", ""},
        {R"([{"type":"form","channelConfig":"0-1 0-2"}])", "nchnls = 2\n", "0-2", ""},
    };
    for (const auto& c : cases)
    {
        ScopedProduct product;
        product.writeCsd(makeCsd(c.section, c.header));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Engine::getIOChannalConfig(""), c.io) << c.header << c.section;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.header << c.section;
    }
}

TEST(IOChannelConfig, MissingCsdGivesStereo)
{
    ScopedProduct product;
    ::testing::internal::CaptureStderr();
    // Stderr is captured to keep the test's output quiet; its text is dropped, and the returned
    // layout is what counts.
    EXPECT_EQ(Engine::getIOChannalConfig(""), "2-2");
    ::testing::internal::GetCapturedStderr();
}

} // namespace
