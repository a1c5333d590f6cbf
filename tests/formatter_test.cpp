/*
 * Checks the string formatter by comparing exact output strings. The first test gives ready-made
 * texts to the template filler, the second passes arguments of mixed types so that conversion and
 * filling run together, and the third looks at the conversion of single values alone. No state is
 * shared between the tests, so they can run in any order.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZorvaneStringFormatter.h"

namespace
{

using zorvane::StringFormatter;

TEST(StringFormatter, FillsPlaceholdersLeftToRight)
{
    struct Case
    {
        std::string templ;
        std::vector<std::string> texts;
        std::string expected;
    };
    // Surplus texts are dropped, and placeholders left without a text stay as written. An inserted
    // text is not scanned again: the first text "<>" remains in the result and "second" goes to
    // the next placeholder of the template.
    const Case cases[] = {
        {"a<>b<>c", {"X"}, "aXb<>c"},
        {"a<>b<>c", {"X", "Y", "Z"}, "aXbYc"},
        {"<<>>", {"X"}, "<X>"},
        {"ends with <", {"X"}, "ends with <"},
        {"<", {"X"}, "<"},
        {"<> and <>", {"<>", "second"}, "<> and second"},
        {"< > <>", {"X"}, "< > X"},
        {"><><>", {"X", "Y"}, ">XY"},
        {"", {"X"}, ""},
        {"no placeholders", {}, "no placeholders"},
        {"<><>", {}, "<><>"},
        {"<>", {""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringFormatter::processTemplate(c.templ, c.texts), c.expected) << c.templ;
}

TEST(StringFormatter, FormatsMixedArguments)
{
    const int table = 5;
    const uint32_t size = 44100;
    EXPECT_EQ(StringFormatter::format("giTable<> ftgen <>, 0, <>, -7, 0, 0", table, table, size),
              "giTable5 ftgen 5, 0, 44100, -7, 0, 0");
    EXPECT_EQ(StringFormatter::format("<>(<>, '<>')", std::string("f"), -3, "x"), "f(-3, 'x')");
}

TEST(StringFormatter, ToStringUsesStreamDefaults)
{
    struct Case
    {
        std::string actual;
        std::string expected;
    };
    // Doubles keep six significant digits, so 1234567.0 gives 1.23457e+06. Exponent form starts at
    // 1e+06 upwards and below 0.0001 downwards.
    const Case cases[] = {
        {StringFormatter::toString(0.1f), "0.1"},
        {StringFormatter::toString(100000.0), "100000"},
        {StringFormatter::toString(1000000.0), "1e+06"},
        {StringFormatter::toString(0.5), "0.5"},
        {StringFormatter::toString(1.0), "1"},
        {StringFormatter::toString(1234567.0), "1.23457e+06"},
        {StringFormatter::toString(0.00001), "1e-05"},
        {StringFormatter::toString(0.0001), "0.0001"},
        {StringFormatter::toString(-42), "-42"},
        {StringFormatter::toString(uint64_t{18446744073709551615u}), "18446744073709551615"},
        {StringFormatter::toString(std::string("text <>")), "text <>"},
        {StringFormatter::toString(reinterpret_cast<const void*>(uintptr_t{0xabc0})), "0xabc0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

} // namespace
