// Parameter shapes, stepping and clamping.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "IPlugParameter.h"

using iplug::IParam;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PowCase
{
    double shape;
    double normalized;
    double value; // in a 0..10 range
};

class PowCurve : public ::testing::TestWithParam<PowCase>
{
};

TEST_P(PowCurve, MapsBothWays)
{
    const PowCase c = GetParam();
    IParam param;
    param.InitDouble("p", 0.0, 0.0, 10.0, 0.01, "", 0, "", IParam::ShapePowCurve(c.shape));
    EXPECT_NEAR(param.FromNormalized(c.normalized), c.value, 1e-12);
    EXPECT_NEAR(param.ToNormalized(c.value), c.normalized, 1e-12);
    param.SetNormalized(c.normalized);
    EXPECT_NEAR(param.Value(), c.value, 1e-12);
    EXPECT_NEAR(param.GetNormalized(), c.normalized, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PowCurve,
                         ::testing::Values(PowCase{2.0, 0.5, 2.5}, PowCase{0.5, 0.25, 5.0},
                                           PowCase{3.0, 0.1, 0.01}, PowCase{1.0, 0.3, 3.0},
                                           PowCase{2.0, 0.0, 0.0}, PowCase{2.0, 1.0, 10.0},
                                           // Not positive or not finite: linear.
                                           PowCase{0.0, 0.25, 2.5}, PowCase{-2.0, 0.25, 2.5},
                                           PowCase{kNaN, 0.25, 2.5}, PowCase{kInf, 0.25, 2.5}));

TEST(PowCurve, RoundTripsAcrossTheRange)
{
    IParam param;
    param.InitDouble("skewed", 100.0, 20.0, 20000.0, 1.0, "", 0, "", IParam::ShapePowCurve(0.3));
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
    EXPECT_DOUBLE_EQ(param.GetDefault(true), 0.125);
    EXPECT_FALSE(param.GetStepped());
}

TEST(Param, DefaultOutsideRangeIsClamped)
{
    IParam param;
    param.InitInt("mode", 9, 0, 4);
    EXPECT_DOUBLE_EQ(param.Value(), 4.0);
    EXPECT_DOUBLE_EQ(param.GetDefault(), 4.0);
}

TEST(Param, ContinuousValuesAreNotRoundedToTheirIncrement)
{
    IParam param;
    param.InitDouble("x", 0.0, 0.0, 1.0, 0.1);
    param.Set(0.123);
    EXPECT_DOUBLE_EQ(param.Value(), 0.123);
}

struct ConstrainCase
{
    const char* what;
    double in;
    double out;
};

TEST(Param, IntRoundsToWholeStepsAndClamps)
{
    IParam param;
    param.InitInt("mode", 1, 0, 4);
    EXPECT_EQ(param.Type(), IParam::kTypeInt);
    EXPECT_TRUE(param.GetStepped());
    EXPECT_EQ(param.GetStepCount(), 4);
    const ConstrainCase cases[] = {{"down", 2.4, 2.0},  {"up", 2.6, 3.0},   {"below", -3.0, 0.0},
                                   {"above", 9.0, 4.0}, {"NaN", kNaN, 0.0}, {"inf", kInf, 4.0},
                                   {"-inf", -kInf, 0.0}};
    for (const auto& c : cases)
    {
        param.Set(c.in);
        EXPECT_DOUBLE_EQ(param.Value(), c.out) << c.what;
    }
    param.SetNormalized(0.5);
    EXPECT_DOUBLE_EQ(param.Value(), 2.0);
    param.SetNormalized(0.6); // 2.4 on the way, rounded to a step
    EXPECT_DOUBLE_EQ(param.Value(), 2.0);
    param.Set(3.0);
    EXPECT_DOUBLE_EQ(param.GetNormalized(), 0.75);
}

TEST(Param, StepsCountFromTheMinimum)
{
    IParam param;
    param.InitDouble("half", 0.5, 0.5, 10.5, 1.0, "", IParam::kFlagStepped);
    EXPECT_DOUBLE_EQ(param.Constrain(1.9), 1.5);
    EXPECT_DOUBLE_EQ(param.Constrain(2.1), 2.5);
    EXPECT_DOUBLE_EQ(param.Constrain(11.0), 10.5);
}

TEST(Param, DoubleClampsToRange)
{
    IParam param;
    param.InitDouble("freq", 1000.0, 20.0, 20000.0, 1.0);
    const ConstrainCase cases[] = {{"below", -5.0, 20.0},
                                   {"above", 1e9, 20000.0},
                                   {"inside", 440.5, 440.5},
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
    for (const Range r : {Range{3.0, 3.0}, Range{5.0, 1.0}})
    {
        IParam param;
        param.InitDouble("flat", 4.0, r.min, r.max, 1.0, "", 0, "", IParam::ShapePowCurve(2.0));
        EXPECT_DOUBLE_EQ(param.Value(), r.min);
        EXPECT_EQ(param.GetNormalized(), 0.0);
        EXPECT_EQ(param.ToNormalized(100.0), 0.0);
        EXPECT_DOUBLE_EQ(param.FromNormalized(0.7), r.min);
        param.Set(2.0);
        EXPECT_DOUBLE_EQ(param.Value(), r.min);
    }
    IParam intParam;
    intParam.InitInt("inverted", 2, 4, 0);
    EXPECT_DOUBLE_EQ(intParam.Value(), 4.0);
    EXPECT_EQ(intParam.GetNormalized(), 0.0);
    EXPECT_EQ(intParam.GetStepCount(), 0);
}

} // namespace
