/*
 * Counts the parameters of a product from its CSD: a widget adds one when its automatable value,
 * its own or else its descriptor's, is the number 1. Descriptors and CSD are written into a scoped
 * product, which is then counted by default, by its path and by the path of a file that does not
 * exist.
 */
#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "WidgetDescriptorFixtures.h"
#include "Zorvane.h"

namespace
{

using zorvane_test::makeCsd;

TEST(ParameterCount, CountsWidgetsWhoseAutomatableIsTheNumberOne)
{
    zorvane_test::ScopedProduct product;
    zorvane_test::writeStandardDescriptors(product);
    zorvane_test::writeDescriptor(product, "label", R"({"type": "label", "channel": ""})");
    // Not counted are true, 0, the string "1", 2, and missingType, which sets 1 but has no
    // descriptor.
    product.writeCsd(makeCsd(R"([
        {"type": "form"},
        {"type": "rotarySlider"},
        {"type": "rotarySlider", "automatable": 1.0},
        {"type": "rotarySlider", "automatable": true},
        {"type": "rotarySlider", "automatable": 0},
        {"type": "rotarySlider", "automatable": "1"},
        {"type": "rotarySlider", "automatable": 2},
        {"type": "button"},
        {"type": "label"},
        {"type": "label", "automatable": 1},
        {"type": "missingType", "automatable": 1}
    ])"));
    testing::internal::CaptureStdout();
    const int32_t fromDefault = zorvane::Engine::getNumberOfParameters("");
    const int32_t fromPath = zorvane::Engine::getNumberOfParameters(product.csdPath());
    const int32_t missing =
        zorvane::Engine::getNumberOfParameters(product.productDir() + "/none.csd");
    testing::internal::GetCapturedStdout();
    // rotarySlider (descriptor's 1), 1.0 and button (descriptor's 1), label with 1.
    EXPECT_EQ(fromDefault, 4);
    EXPECT_EQ(fromPath, 4);
    EXPECT_EQ(missing, 0);
}

} // namespace
