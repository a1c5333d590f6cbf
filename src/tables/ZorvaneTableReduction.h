#pragma once
// Reduces a function table's points to about one per display pixel.
#include <cstdint>
#include <vector>

namespace zorvane::TableReduction
{

// Points from start toward end (exclusive, -1 meaning the last point), spaced
// (end - start) / width apart in 32-bit floating point. Indexes are clamped to the points,
// a width that is not positive gives nothing, and every step advances by at least one index,
// so the result never holds more points than the range and the loop always ends.
std::vector<double> reduce(const std::vector<double>& points, int64_t start, int64_t end,
                           float width);

} // namespace zorvane::TableReduction
