// Parameter shapes, stepping and clamping.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "IPlugParameter.h"

using iplug::IParam;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A point on the curve value = 10 * normalized^shape: shape 2 at 0.5 gives 10 * 0.25 = 2.5.
struct PowCase
{
    double shape;
    double normalized;
    double value; // in a 0..10 range
};

class PowCurve : public ::testing::TestWithParam<PowCase>
{
};

// "Shape_2_At_0_5", "Shape_Minus2_At_0_25", "Shape_NaN_At_0_25".
std::string powCaseName(const ::testing::TestParamInfo<PowCase>& info)
{
    // Test names may hold only letters, digits and underscores, so the sign becomes a word. NaN is
    // handled first because the text a stream prints for it varies by platform.
    auto number = [](double x)
    {
        if (std::isnan(x))
            return std::string("NaN");
        std::ostringstream text;
        text << (x < 0 ? "Minus" : "") << std::fabs(x);
        return text.str();
    };
    return zorvane_test::caseName("Shape " + number(info.param.shape) + " At " +
                                  number(info.param.normalized));
}

TEST_P(PowCurve, MapsBothWays)
{
    const PowCase c = GetParam();
    IParam param;
    param.InitDouble("p", 0.0, 0.0, 10.0, 0.01, "", 0, "", IParam::ShapePowCurve(c.shape));
    EXPECT_NEAR(param.FromNormalized(c.normalized), c.value, 1e-12);
    EXPECT_NEAR(param.ToNormalized(c.value), c.normalized, 1e-12);
    param.SetNormalized(c.normalized);
    // Value lands on the 0.01 increment, so the table's values are whole hundredths; a point
    // between them would miss by more than the tolerance.
    EXPECT_NEAR(param.Value(), c.value, 1e-12);
    EXPECT_NEAR(param.GetNormalized(), c.normalized, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PowCurve,
                         ::testing::Values(PowCase{2.0, 0.5, 2.5}, PowCase{0.5, 0.25, 5.0},
                                           PowCase{3.0, 0.1, 0.01}, PowCase{1.0, 0.3, 3.0},
                                           PowCase{2.0, 0.0, 0.0}, PowCase{2.0, 1.0, 10.0},
                                           // Not positive or not finite: linear.
                                           PowCase{0.0, 0.25, 2.5}, PowCase{-2.0, 0.25, 2.5},
                                           PowCase{kNaN, 0.25, 2.5}, PowCase{kInf, 0.25, 2.5}),
                         powCaseName);

TEST(PowCurve, RoundTripsAcrossTheRange)
{
    IParam param;
    // No increment: the curve alone, without landing on steps.
    param.InitDouble("skewed", 100.0, 20.0, 20000.0, 0.0, "", 0, "", IParam::ShapePowCurve(0.3));
    // 0.0625 is a power of two, so the sum stays exact and the loop ends on 1.0 itself, after 17
    // points.
    for (double n = 0.0; n <= 1.0; n += 0.0625)
        EXPECT_NEAR(param.ToNormalized(param.FromNormalized(n)), n, 1e-9) << n;
}

TEST(Param, InitSetsDefaultAndMetadata)
{
    IParam param;
    param.InitDouble("gain", 0.25, 0.0, 2.0, 0.01, "gainLabel1", 0, "", IParam::ShapeLinear());
    EXPECT_EQ(param.Type(), IParam::kTypeDouble);
    EXPECT_STREQ(param.GetName(), "gain");
    EXPECT_STREQ(param.GetLabel(), "gainLabel1");
    EXPECT_DOUBLE_EQ(param.Value(), 0.25);
    // The argument asks for the normalised default: 0.25 of 0..2 is 0.125.
    EXPECT_DOUBLE_EQ(param.GetDefault(true), 0.125);
    EXPECT_FALSE(param.GetStepped());
}

TEST(Param, DefaultOutsideRangeIsClamped)
{
    IParam param;
    // The stored default is clamped along with the value, so a reset to it stays within the range.
    param.InitInt("mode", 9, 0, 4);
    EXPECT_DOUBLE_EQ(param.Value(), 4.0);
    EXPECT_DOUBLE_EQ(param.GetDefault(), 4.0);
}

TEST(Param, ContinuousValuesLandOnTheirIncrement)
{
    IParam half;
    half.InitDouble("x", 0.0, 0.0, 10.0, 0.5);
    // 3.7 is 7.4 steps of 0.5, which rounds to 7 steps; the 3.8 below is 7.6 and rounds to 8.
    half.SetNormalized(0.37); // 3.7 on the way
    EXPECT_DOUBLE_EQ(half.Value(), 3.5);
    half.Set(3.8);
    EXPECT_DOUBLE_EQ(half.Value(), 4.0);

    // Steps read from 32-bit floats land on the decimals the author wrote.
    IParam fine;
    // 0.01f widened to double is about 0.00999999978, so 150 such steps would give about
    // 1.49999997. The exact comparisons below fail unless the increment is taken as the decimal
    // 0.01.
    fine.InitDouble("gain", 1.0, 0.0f, 2.0f, 0.01f, "", 0, "", IParam::ShapePowCurve(2.0));
    fine.Set(1.5);
    EXPECT_EQ(fine.Value(), 1.5);
    fine.Set(0.123);
    EXPECT_EQ(fine.Value(), 0.12);

    IParam free;
    free.InitDouble("free", 0.0, 0.0, 1.0, 0.0);
    free.Set(0.123);
    EXPECT_DOUBLE_EQ(free.Value(), 0.123);
}

TEST(Param, OnlySteppedParametersCountSteps)
{
    // The flag decides, not the increment: 0..1000 by 1 counts no steps without it and 1000 with
    // it. With the flag, the count is the whole steps that fit: 1 / 0.3 = 3.33 gives 3, and a step
    // of 2 in a range of 1 gives 0.
    struct Case
    {
        const char* what;
        double min, max, step, skew;
        int flags;
        int steps;
    };
    const Case cases[] = {
        // Continuous, whatever the increment: a host automates them smoothly.
        {"half steps of 0..10", 0.0, 10.0, 0.5, 1.0, 0, 0},
        {"float hundredths of 0..2", 0.0f, 2.0f, 0.01f, 1.0, 0, 0},
        {"whole numbers not marked stepped", 0.0, 1000.0, 1.0, 1.0, 0, 0},
        {"skewed", 0.1f, 20.0f, 0.01f, 2.0, 0, 0},
        {"no step", 0.0, 1.0, 0.0, 1.0, 0, 0},
        // Stepped: one step a whole step of the range.
        {"whole numbers", 0.0, 1000.0, 1.0, 1.0, IParam::kFlagStepped, 1000},
        {"quarters", 0.0, 1.0, 0.25, 1.0, IParam::kFlagStepped, 4},
        {"a step that does not divide the range", 0.0, 1.0, 0.3, 1.0, IParam::kFlagStepped, 3},
        {"a step wider than the range", 0.0, 1.0, 2.0, 1.0, IParam::kFlagStepped, 0},
        {"no step", 0.0, 1.0, 0.0, 1.0, IParam::kFlagStepped, 0},
    };
    for (const auto& c : cases)
    {
        IParam param;
        param.InitDouble("p", c.min, c.min, c.max, c.step, "", c.flags, "",
                         IParam::ShapePowCurve(c.skew));
        EXPECT_EQ(param.GetStepCount(), c.steps) << c.what;
    }
    IParam choice;
    choice.InitInt("wave", 0, 0, 2);
    EXPECT_EQ(choice.GetStepCount(), 2);
}

// A host reads back what it set; the orchestra gets the value on its step or increment.
TEST(Param, TheSetValueIsKeptAndQuantisedOnItsWayOut)
{
    IParam toggle;
    toggle.InitInt("play", 0, 0, 1);
    // Two values share 0..1 in halves: 0.483 * 2 = 0.966 is in part 0, while 0.5 * 2 = 1 starts
    // part 1. The position itself is kept, so the host reads back 0.483 and not 0.
    toggle.SetNormalized(0.483);
    EXPECT_EQ(toggle.GetNormalized(), 0.483);
    EXPECT_EQ(toggle.HostValue(), 0.483);
    EXPECT_EQ(toggle.Value(), 0.0);
    EXPECT_FALSE(toggle.Bool());
    toggle.SetNormalized(0.5);
    EXPECT_EQ(toggle.Value(), 1.0);

    IParam gain;
    gain.InitDouble("gain", 1.0, 0.0f, 2.0f, 0.01f, "", 0, "", IParam::ShapePowCurve(2.0));
    // HostValue is the curve alone, 2 * 0.3^2 = 0.18; Value is that after the increment.
    gain.SetNormalized(0.3);
    EXPECT_NEAR(gain.GetNormalized(), 0.3, 1e-12);
    EXPECT_NEAR(gain.HostValue(), 0.18, 1e-9);
    gain.SetNormalized(0.31); // 0.1922 on the curve
    EXPECT_EQ(gain.Value(), 0.19);
    // Saved state holds the set value: set again, it reads back exactly.
    const double saved = gain.HostValue();
    // Moves the value away first, so that the equality below comes from Set and not from what was
    // left.
    gain.SetToDefault();
    gain.Set(saved);
    EXPECT_EQ(gain.HostValue(), saved);
    EXPECT_EQ(gain.Value(), 0.19);
}

// min(stepCount, floor(normalized * (stepCount + 1))): the step every VST 3 host shows.
TEST(Param, ANormalisedValueMapsToTheStepHostsShow)
{
    IParam wave; // three items
    wave.InitInt("wave", 0, 0, 2);
    IParam notes; // whole numbers from 1
    notes.InitDouble("notes", 1.0, 1.0, 5.0, 1.0, "", IParam::kFlagStepped);
    struct Case
    {
        // Held by reference because the loop sets the parameter itself.
        IParam& param;
        double normalized;
        double value;
    };
    // Three items share 0..1 in thirds: 0.33 * 3 = 0.99 is item 0 and 0.34 * 3 = 1.02 is item 1.
    // At 1.0 the product is 3, which the step count brings back to 2. Five notes share it in
    // fifths, counted from the minimum of 1: 0.21 * 5 = 1.05 is step 1, so the value is 2.
    const Case cases[] = {
        {wave, 0.0, 0.0},   {wave, 0.3, 0.0},   {wave, 0.33, 0.0},  {wave, 0.34, 1.0},
        {wave, 0.5, 1.0},   {wave, 0.66, 1.0},  {wave, 0.67, 2.0},  {wave, 1.0, 2.0},
        {notes, 0.0, 1.0},  {notes, 0.19, 1.0}, {notes, 0.21, 2.0}, {notes, 0.5, 3.0},
        {notes, 0.79, 4.0}, {notes, 0.81, 5.0}, {notes, 1.0, 5.0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.param.FromNormalized(c.normalized), c.value)
            << c.param.GetName() << " at " << c.normalized;
        c.param.SetNormalized(c.normalized);
        EXPECT_EQ(c.param.Value(), c.value) << c.param.GetName() << " at " << c.normalized;
    }
    // Each step's own position is inside its part: plain to normalised and back is the step.
    for (int step = 0; step <= 4; ++step)
        EXPECT_EQ(notes.FromNormalized(notes.ToNormalized(1.0 + step)), 1.0 + step) << step;
}

TEST(Param, DisplayFollowsTheIncrementTextsAndDecimals)
{
    IParam millis;
    millis.InitDouble("time", 250.0, 0.0, 1000.0, 1.0, "ms");
    IParam hundredths;
    hundredths.InitDouble("gain", 1.0, 0.0f, 2.0f, 0.01f);
    IParam tenthsFromMin;
    // A step of 1 alone would need no decimals, but counted from 0.1 the values are 1.1, 2.1 and
    // so on, so one decimal is shown.
    tenthsFromMin.InitDouble("rate", 4.0, 0.1f, 20.0f, 1.0f);
    IParam free;
    free.InitDouble("free", 0.0, -1.0, 1.0, 0.0);
    IParam ownDecimals;
    ownDecimals.InitDouble("fine", 0.0, 0.0, 1.0, 0.001);
    ownDecimals.SetDisplayDecimals(1);
    IParam wave;
    wave.InitInt("wave", 0, 0, 2);
    wave.SetDisplayTexts({"Sine", "Triangle", "Square"});
    IParam count;
    count.InitInt("count", 0, 0, 8);

    struct Case
    {
        const char* what;
        const IParam& param;
        double value;
        const char* text;
    };
    // 0.25 is exact in binary and halfway between 0.2 and 0.3; the tie goes to the even digit.
    // -0.001 rounds to zero at two decimals and must lose its sign.
    const Case cases[] = {
        {"whole steps", millis, 250.0, "250"},
        {"float hundredths", hundredths, 1.5, "1.50"},
        {"the minimum's decimals", tenthsFromMin, 4.1, "4.1"},
        {"no step: two decimals", free, 0.123, "0.12"},
        {"no negative zero", free, -0.001, "0.00"},
        {"the widget's decimals", ownDecimals, 0.25, "0.2"},
        {"an item", wave, 1.0, "Triangle"},
        {"the last item", wave, 2.0, "Square"},
        {"an integer", count, 3.0, "3"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        c.param.GetDisplay(c.value, text);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(Param, DisplayTextReadsBack)
{
    IParam millis;
    millis.InitDouble("time", 250.0, 0.0, 1000.0, 1.0, "ms");
    IParam wave;
    wave.InitInt("wave", 0, 0, 2);
    wave.SetDisplayTexts({"Sine", "Triangle", "Square"});
    IParam toggle;
    toggle.InitInt("bypass", 0, 0, 1);
    toggle.SetDisplayTexts({"Off", "On"});

    struct Case
    {
        const char* what;
        const IParam& param;
        const char* text;
        bool ok;
        double value;
    };
    // Spaces and the parameter's own unit are accepted, but a foreign unit after the number
    // refuses the whole text. A number is then fitted to the parameter: 12.4 goes to the step 12
    // and 5000 to the maximum 1000. Items match without regard to case, and a number is taken as
    // an item's index.
    const Case cases[] = {
        {"a number", millis, "250", true, 250.0},
        {"with its unit", millis, " 12.4 ms ", true, 12.0},
        {"out of range", millis, "5000", true, 1000.0},
        {"another unit", millis, "250 Hz", false, 0.0},
        {"no number", millis, "slow", false, 0.0},
        {"empty", millis, "", false, 0.0},
        {"an item", wave, "Triangle", true, 1.0},
        {"an item in other case", wave, " square", true, 2.0},
        {"an item's index", wave, "1", true, 1.0},
        {"no such item", wave, "Saw", false, 0.0},
        {"on", toggle, "On", true, 1.0},
        {"off", toggle, "off", true, 0.0},
    };
    for (const auto& c : cases)
    {
        // No case expects -99, so a call that reports success without writing a value fails the
        // check below.
        double value = -99.0;
        EXPECT_EQ(c.param.GetValueFromDisplay(c.text, value), c.ok) << c.what;
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ(value, c.value) << c.what;
        }
    }

    // Whatever the display prints, it reads back as the same value.
    IParam gain;
    gain.InitDouble("gain", 1.0, 0.0f, 2.0f, 0.01f, "", 0, "", IParam::ShapePowCurve(2.0));
    for (double n = 0.0; n <= 1.0; n += 0.05)
    {
        // Already on its increment: 0.3 gives 2 * 0.09 = 0.18. Two decimals hold that in full, so
        // the round trip can be compared exactly.
        const double value = gain.FromNormalized(n);
        std::string text;
        gain.GetDisplay(value, text);
        double read = -1.0;
        ASSERT_TRUE(gain.GetValueFromDisplay(text, read)) << text;
        EXPECT_EQ(read, value) << text;
    }
}

TEST(Param, TitleDefaultsToTheName)
{
    IParam param;
    param.InitDouble("rate", 4.0, 0.1, 20.0, 0.01);
    EXPECT_STREQ(param.GetTitle(), "rate");
    param.SetTitle("Rate (Hz)");
    EXPECT_STREQ(param.GetTitle(), "Rate (Hz)");
    EXPECT_STREQ(param.GetName(), "rate");
}

// The input is a plain value or a normalised one, depending on the setter the test calls.
struct ConstrainCase
{
    const char* what;
    double in;
    double out;
};

// Set and Constrain treat a value between steps differently. Set goes by equal parts: 1.59 is at
// 0.3975, times 5 is 1.99, so it gets step 1 although 2 is nearer. Constrain rounds: 2.4 gives 2,
// although 2.4 / 4 * 5 = 3 would be the start of the next part.
TEST(Param, IntRoundsToWholeStepsAndClamps)
{
    IParam param;
    param.InitInt("mode", 1, 0, 4);
    EXPECT_EQ(param.Type(), IParam::kTypeInt);
    EXPECT_TRUE(param.GetStepped());
    EXPECT_EQ(param.GetStepCount(), 4);
    // A value between steps gets the step of its normalised position: 2.5 of 0..4 is at
    // 0.625, in the fourth of five equal parts.
    const ConstrainCase cases[] = {{"a step", 2.0, 2.0},      {"below its part", 1.59, 1.0},
                                   {"in its part", 2.5, 3.0}, {"up", 2.6, 3.0},
                                   {"below", -3.0, 0.0},      {"above", 9.0, 4.0},
                                   {"NaN", kNaN, 0.0},        {"inf", kInf, 4.0},
                                   {"-inf", -kInf, 0.0}};
    for (const auto& c : cases)
    {
        param.Set(c.in);
        EXPECT_DOUBLE_EQ(param.Value(), c.out) << c.what;
    }
    param.SetNormalized(0.5);
    EXPECT_DOUBLE_EQ(param.Value(), 2.0);
    param.SetNormalized(0.65); // in the fourth of five parts
    EXPECT_DOUBLE_EQ(param.Value(), 3.0);
    // The position stays at 0.65 as it was set; setting the step itself, 3 of 4, moves it to 0.75.
    EXPECT_DOUBLE_EQ(param.GetNormalized(), 0.65);
    param.Set(3.0);
    EXPECT_DOUBLE_EQ(param.GetNormalized(), 0.75);
    // Rounding stays what typed values and plain values from a host get.
    EXPECT_DOUBLE_EQ(param.Constrain(2.4), 2.0);
}

TEST(Param, StepsCountFromTheMinimum)
{
    IParam param;
    // The steps are 0.5, 1.5, 2.5 and so on. 1.9 is 1.4 steps above the minimum and rounds to 1,
    // giving 1.5; steps counted from zero would give 2.
    param.InitDouble("half", 0.5, 0.5, 10.5, 1.0, "", IParam::kFlagStepped);
    EXPECT_DOUBLE_EQ(param.Constrain(1.9), 1.5);
    EXPECT_DOUBLE_EQ(param.Constrain(2.1), 2.5);
    EXPECT_DOUBLE_EQ(param.Constrain(11.0), 10.5);
}

TEST(Param, DoubleClampsToRange)
{
    IParam param;
    param.InitDouble("freq", 1000.0, 20.0, 20000.0, 1.0);
    // NaN becomes 0, which lies below the range and so ends at the minimum of 20.
    const ConstrainCase cases[] = {{"below", -5.0, 20.0},
                                   {"above", 1e9, 20000.0},
                                   {"inside", 440.0, 440.0},
                                   {"between steps", 440.4, 440.0},
                                   {"NaN reads as 0", kNaN, 20.0}};
    for (const auto& c : cases)
    {
        param.Set(c.in);
        EXPECT_DOUBLE_EQ(param.Value(), c.out) << c.what;
    }
    const ConstrainCase normalized[] = {
        {"above 1", 1.5, 20000.0}, {"below 0", -0.5, 20.0}, {"NaN", kNaN, 20.0}};
    for (const auto& c : normalized)
    {
        param.SetNormalized(c.in);
        EXPECT_DOUBLE_EQ(param.Value(), c.out) << c.what;
    }
}

TEST(Param, RangeWithoutRoomHoldsItsMinimumAndNormalisesToZero)
{
    struct Range
    {
        double min, max;
    };
    // One range is empty and one is upside down. Scaling by max - min would divide by zero for the
    // first and run backwards for the second, so both normalise to 0.
    for (const Range r : {Range{3.0, 3.0}, Range{5.0, 1.0}})
    {
        IParam param;
        param.InitDouble("flat", 4.0, r.min, r.max, 1.0, "", 0, "", IParam::ShapePowCurve(2.0));
        EXPECT_DOUBLE_EQ(param.Value(), r.min);
        EXPECT_EQ(param.GetNormalized(), 0.0);
        EXPECT_EQ(param.ToNormalized(100.0), 0.0);
        EXPECT_DOUBLE_EQ(param.FromNormalized(0.7), r.min);
        // 2.0 lies between the bounds 5 and 1, yet the value stays at the minimum as given, 5, not
        // at the smaller number.
        param.Set(2.0);
        EXPECT_DOUBLE_EQ(param.Value(), r.min);
    }
    IParam intParam;
    // The minimum is 4 and the maximum 0: the default 2 gives way to 4, and no steps are left to
    // count.
    intParam.InitInt("inverted", 2, 4, 0);
    EXPECT_DOUBLE_EQ(intParam.Value(), 4.0);
    EXPECT_EQ(intParam.GetNormalized(), 0.0);
    EXPECT_EQ(intParam.GetStepCount(), 0);
}

} // namespace
