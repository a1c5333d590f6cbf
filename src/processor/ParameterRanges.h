#pragma once
// The numbers a widget gives its host parameter, made usable: finite, within a bound the
// host and the float channels can hold, the minimum below the maximum and the default
// between them. Every change is described so the plug-in can log it and `check` report it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

// Magnitudes beyond this are clamped to it: a float channel keeps them, a host can step
// through them, and every conversion to a 32-bit integer is defined.
inline constexpr double kParameterLimit = 1e9;

struct DoubleParameterRange
{
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float increment = 0.0f;
    float skew = 1.0f;
};

struct IntParameterRange
{
    int32_t defaultValue = 0;
    int32_t minimum = 0;
    int32_t maximum = 1;
};

// From a "range" object's defaultValue, min, max, increment and skew. A member that is
// missing or not a number throws nlohmann::json::exception, as reading it would; each change
// made appends a sentence to changes.
DoubleParameterRange usableDoubleRange(const nlohmann::json& range,
                                       std::vector<std::string>& changes);

// True when the range counts whole numbers: integer bounds, an increment of 1 and no skew.
// Its parameter is stepped, one step a number; any other range is continuous, so hosts
// automate it smoothly, and reaches Csound on its increment.
bool countsWholeNumbers(const DoubleParameterRange& range);

// From a widget's own defaultValue, min and max, truncated toward zero.
IntParameterRange usableIntRange(const nlohmann::json& widget, std::vector<std::string>& changes);

} // namespace zorvane
