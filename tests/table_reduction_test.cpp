// Reduction of function-table points to the display width.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "ZorvaneTableReduction.h"

using zorvane::TableReduction::reduce;

namespace
{
std::vector<double> ramp(size_t count)
{
    std::vector<double> points(count);
    std::iota(points.begin(), points.end(), 0.0);
    return points;
}
std::vector<double> stepped(double first, double step, size_t count)
{
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(first + step * static_cast<double>(i));
    return values;
}
} // namespace

TEST(TableReduction, SpreadsWidthPointsEvenlyOverTheRange)
{
    const auto points = ramp(1024);
    EXPECT_EQ(reduce(points, 0, -1, 256.0f), stepped(0, 4, 256));
    EXPECT_EQ(reduce(points, 100, 200, 50.0f), stepped(100, 2, 50));
    EXPECT_EQ(reduce(points, 0, 1024, 1024.0f), points);
}

TEST(TableReduction, BadRangesAndWidthsStayInsideThePoints)
{
    const auto points = ramp(100);
    struct Case
    {
        int64_t start, end;
        float width;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {-50, 50, 25.0f, stepped(0, 2, 25)}, // negative start clamps to the first point
        {0, 500, 50.0f, stepped(0, 2, 50)},  // end beyond the points clamps to their end
        {0, -1, 0.0f, {}},                   // no width, no points
        {0, -1, -10.0f, {}},
        {0, -1, std::numeric_limits<float>::quiet_NaN(), {}},
        {60, 40, 10.0f, {}}, // end before start
        {0, -7, 10.0f, {}},
        {90, -1, 1000.0f, stepped(90, 1, 10)}, // wider than the range: each point once
    };
    for (const auto& c : cases)
        EXPECT_EQ(reduce(points, c.start, c.end, c.width), c.expected)
            << c.start << ".." << c.end << " / " << c.width;
    EXPECT_TRUE(reduce({}, 0, -1, 256.0f).empty());
}

TEST(TableReduction, KeepsAdvancingBeyondFloatResolution)
{
    // Past 2^24 a float position no longer moves by steps below 1.
    const size_t count = (size_t{1} << 24) + 64;
    const auto points = ramp(count);
    const auto kept = reduce(points, static_cast<int64_t>(count) - 32, -1, 64.0f);
    EXPECT_EQ(kept, stepped(static_cast<double>(count - 32), 1, 32));
}
