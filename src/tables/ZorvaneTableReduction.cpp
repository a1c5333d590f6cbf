#include "ZorvaneTableReduction.h"

#include <algorithm>
#include <cmath>

namespace zorvane::TableReduction
{

std::vector<double> reduce(const std::vector<double>& points, int64_t start, int64_t end,
                           float width)
{
    std::vector<double> kept;
    const auto count = static_cast<int64_t>(points.size());
    if (end == -1)
        end = count;
    start = std::clamp<int64_t>(start, 0, count);
    end = std::clamp<int64_t>(end, 0, count);
    if (end <= start || !(width > 0.0f))
        return kept;

    const float step = static_cast<float>(end - start) / width;
    kept.reserve(static_cast<size_t>(
        std::min<double>(static_cast<double>(end - start), std::ceil(width) + 1.0)));
    // The position is held in double so that it can be advanced past a float that no longer
    // moves; each step itself is taken in float.
    double position = static_cast<double>(start);
    while (position < static_cast<double>(end))
    {
        const auto index = static_cast<int64_t>(position);
        kept.push_back(points[static_cast<size_t>(index)]);
        double next = static_cast<double>(static_cast<float>(position) + step);
        if (!(next >= static_cast<double>(index + 1)))
            next = static_cast<double>(index + 1);
        position = next;
    }
    return kept;
}

} // namespace zorvane::TableReduction
