/*
 * Checks how the 16-byte class ID of a product is built: three fixed words, then a fourth packed
 * from the form's pluginId. The packing is tested alone first. After that, products are set up
 * through ScopedProduct and read back with getProcessorUID(), which takes no argument and so
 * depends on the product that is in place at the time. The last test settles the byte order.
 */
#include <gtest/gtest.h>

#include "ProcessorIdentity.h"
#include "ScopedProduct.h"

namespace
{

using zorvane_test::makeCsd;
using zorvane_test::ScopedProduct;

TEST(PluginId, PacksFirstFourCharactersFirstHighest)
{
    struct Case
    {
        std::string id;
        uint32_t packed;
    };
    // It is bytes that are packed, not characters: the two bytes of one accented letter fill two
    // places. Short IDs are filled up with zero bytes at the low end and long ones are cut after
    // four. The case with a NUL passes its length, since the string would otherwise end after "a".
    const Case cases[] = {
        {"abcd", 0x61626364},
        {"abc", 0x61626300},
        {"abcdef", 0x61626364},
        {"", 0},
        {"#x2B", 0x23783242},
        {"\xC3\xA9zz", 0xC3A97A7A},
        {std::string("a\0cd", 4), 0x61006364},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packPluginId(c.id), c.packed) << c.id;
}

TEST(ProcessorIdentity, ClassIdEndsWithTheFormsPluginId)
{
    struct Case
    {
        std::string section;
        uint32_t word4;
    };
    // The first form decides, even if only a later one has an ID. An ID that is absent or a
    // number, and a section that does not parse, give 0x23783242, which is "#x2B" packed.
    const Case cases[] = {
        {R"([{"type":"form","pluginId":"abcd"}])", 0x61626364},
        {R"([{"type":"form","pluginId":"abc"}])", 0x61626300},
        {R"([{"type":"form","pluginId":""}])", 0},
        {R"([{"type":"form"}])", 0x23783242},
        {R"([{"type":"slider","pluginId":"zzzz"}])", 0x23783242},
        {R"([{"type":"form"},{"type":"form","pluginId":"abcd"}])", 0x23783242},
        {R"([{"type":"form","pluginId":"abcd"},{"type":"form","pluginId":"wxyz"}])", 0x61626364},
        {R"([3,{"type":"form","pluginId":"Zv01"}])", 0x5A763031},
        {R"({"x":{"type":"form","pluginId":"abcd"}})", 0x61626364},
        {R"([{"type":"form","pluginId":1234}])", 0x23783242},
        {R"([{"type":"form","pluginId":"abcd"})", 0x23783242},
        {"", 0x23783242},
    };
    for (const auto& c : cases)
    {
        ScopedProduct product("Delay");
        product.writeCsd(makeCsd(c.section));
        ::testing::internal::CaptureStderr();
        const ProcessorIdentity identity = getProcessorUID();
        // Falling back to the default has to be silent, even for the section with broken JSON.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.section;
        EXPECT_EQ(identity.name, "Delay");
        EXPECT_EQ(identity.uid[0], 0xF2AEE70Du);
        EXPECT_EQ(identity.uid[1], 0x00DE4F4Eu);
        EXPECT_EQ(identity.uid[2], 0x5A6F7276u);
        EXPECT_EQ(identity.uid[3], c.word4) << c.section;
    }
}

TEST(ProcessorIdentity, MissingCsdGivesDefaultId)
{
    ScopedProduct product("Absent");
    const ProcessorIdentity identity = getProcessorUID();
    EXPECT_EQ(identity.name, "Absent");
    EXPECT_EQ(identity.uid[3], 0x23783242u);
}

TEST(ProcessorIdentity, BytesAreWordsMostSignificantFirst)
{
    ProcessorIdentity identity;
    identity.uid = {0xF2AEE70D, 0x00DE4F4E, 0x5A6F7276, 0x61626364};
    const std::array<uint8_t, 16> expected = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                              0x5A, 0x6F, 0x72, 0x76, 0x61, 0x62, 0x63, 0x64};
    EXPECT_EQ(identity.uidBytes(), expected);
}

} // namespace
