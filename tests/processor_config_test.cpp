/*
 * Checks the plug-in configuration built from the CSD, once with a CSD present and once without. A
 * ScopedProduct names the product, the descriptors and CSD are written for it, and
 * makeProcessorConfig is then called. That call takes no argument, so the product has to be set up
 * before it and stay in scope.
 */
#include <gtest/gtest.h>

#include "ProcessorIdentity.h"
#include "ScopedProduct.h"
#include "WidgetDescriptorFixtures.h"

namespace
{

using zorvane_test::makeCsd;
using zorvane_test::ScopedProduct;

TEST(ProcessorConfig, DerivedFromTheCsd)
{
    ScopedProduct product("Chorus");
    zorvane_test::writeStandardDescriptors(product);
    product.writeCsd(makeCsd(R"([{"type":"form","pluginId":"abcd","channelConfig":"1-2"},
                                 {"type":"rotarySlider","channel":"rate"},
                                 {"type":"rotarySlider","channel":"depth","automatable":1.0},
                                 {"type":"button","channel":"on","automatable":true},
                                 {"type":"comboBox","channel":"mode"}])",
                             "nchnls = 2\nnchnls_i = 1\n"));

    const iplug::Config config = makeProcessorConfig();
    // Four widgets have a channel but two become parameters, so a channel alone does not make a
    // host parameter.
    EXPECT_EQ(config.nParams, 2);
    EXPECT_EQ(config.nPresets, 0);
    // The form's channelConfig and the header's nchnls_i and nchnls agree here on one input and
    // two outputs.
    EXPECT_EQ(config.channelIOStr, "1-2");
    EXPECT_EQ(config.pluginName, "Chorus");
    EXPECT_EQ(config.productName, "Chorus");
    EXPECT_EQ(config.mfrName, "ZorvaneAudio");
    EXPECT_EQ(config.vendorVersion, 0x00010000);
    // The four characters of pluginId packed with the first one highest: "abcd" gives 0x61, 0x62,
    // 0x63, 0x64.
    EXPECT_EQ(config.uniqueID, 0x61626364);
    EXPECT_EQ(config.mfrID, 0x41636D65);
    EXPECT_EQ(config.latency, 0);
    EXPECT_TRUE(config.plugDoesMidiIn);
    EXPECT_TRUE(config.plugDoesMidiOut);
    EXPECT_FALSE(config.plugDoesMPE);
    EXPECT_TRUE(config.plugDoesChunks);
    EXPECT_EQ(config.plugType, iplug::kEffect);
    EXPECT_TRUE(config.plugHasUI);
    EXPECT_EQ(config.plugWidth, 600);
    EXPECT_EQ(config.plugHeight, 600);
    // The limits are a third and three times the 600 of each side.
    EXPECT_EQ(config.plugMinWidth, 200);
    EXPECT_EQ(config.plugMaxWidth, 1800);
    EXPECT_EQ(config.plugMinHeight, 200);
    EXPECT_EQ(config.plugMaxHeight, 1800);
    EXPECT_FALSE(config.plugHostResize);
    EXPECT_EQ(config.bundleID, "com.ZorvaneAudio.Chorus");
}

TEST(ProcessorConfig, MissingCsdGivesASilentStereoDefault)
{
    ScopedProduct product("Nothing");
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call and the text is then dropped, so its content is
    // not checked.
    const iplug::Config config = makeProcessorConfig();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.nParams, 0);
    EXPECT_EQ(config.channelIOStr, "2-2");
    EXPECT_EQ(config.pluginName, "Nothing");
    EXPECT_EQ(config.uniqueID, 0x23783242);
}

} // namespace
