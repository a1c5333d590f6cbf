/*
 * Turns the numbers in a widget's JSON into ranges a host parameter can use, for float and for
 * integer parameters. Each member is read and limited first, then order() fixes how minimum,
 * maximum and default relate, and only then are the values narrowed to float or int32_t. Repairs
 * are appended to the caller's list as sentences, while a missing or non-numeric member throws.
 */
#include "ParameterRanges.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <cstdio>

namespace zorvane
{

namespace
{
std::string shown(double value)
{
    // For messages only: %g keeps six significant digits, so 1234567 reads 1.23457e+06.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double number(const nlohmann::json& holder, const char* key)
{
    // at() throws for a missing key; the check below throws for a wrong type, including booleans,
    // which get<double>() would convert.
    const auto& member = holder.at(key);
    if (!member.is_number())
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number",
                                                 &member);
    return member.get<double>();
}

// The member as a finite number within the limit.
double bounded(const nlohmann::json& holder, const std::string& prefix, const char* key,
               std::vector<std::string>& changes)
{
    const double value = number(holder, key);
    // NaN has to be caught first, as it compares false with the limit and would pass through.
    // Infinity does not need this: it exceeds the limit and is clamped.
    if (std::isnan(value))
    {
        changes.push_back(prefix + key + " is not a number; 0 is used");
        return 0.0;
    }
    if (std::fabs(value) > kParameterLimit)
    {
        const double clamped = std::clamp(value, -kParameterLimit, kParameterLimit);
        changes.push_back(prefix + key + " " + shown(value) + " is beyond " +
                          shown(kParameterLimit) + " in size; " + shown(clamped) + " is used");
        return clamped;
    }
    return value;
}

// The default is brought between minimum and maximum (already within the limit) with one
// record, however far outside it was.
void order(double& minimum, double& maximum, double& defaultValue, const std::string& prefix,
           std::vector<std::string>& changes)
{
    if (std::isnan(defaultValue))
    {
        changes.push_back(prefix + "defaultValue is not a number; 0 is used");
        defaultValue = 0.0;
    }
    // The swap must precede the clamp, because std::clamp requires its lower bound not to exceed
    // the upper. With min 10, max 0 and default 20, the bounds become 0 and 10 and the default 10,
    // with two records.
    if (minimum > maximum)
    {
        changes.push_back(prefix + "min " + shown(minimum) + " is above " + prefix + "max " +
                          shown(maximum) + "; the two are swapped");
        std::swap(minimum, maximum);
    }
    if (defaultValue < minimum || defaultValue > maximum)
    {
        const double clamped = std::clamp(defaultValue, minimum, maximum);
        changes.push_back(prefix + "defaultValue " + shown(defaultValue) + " is outside " +
                          shown(minimum) + " to " + shown(maximum) + "; " + shown(clamped) +
                          " is used");
        defaultValue = clamped;
    }
}
} // namespace

DoubleParameterRange usableDoubleRange(const nlohmann::json& range,
                                       std::vector<std::string>& changes)
{
    const std::string prefix = "range.";
    // Read without the limit, since order() brings it between the limited bounds: a default of 5e9
    // with a maximum of 1 is recorded once, not twice.
    double defaultValue = number(range, "defaultValue");
    double minimum = bounded(range, prefix, "min", changes);
    double maximum = bounded(range, prefix, "max", changes);
    double increment = bounded(range, prefix, "increment", changes);
    double skew = bounded(range, prefix, "skew", changes);
    order(minimum, maximum, defaultValue, prefix, changes);
    if (increment < 0.0)
    {
        changes.push_back("range.increment " + shown(increment) +
                          " is negative; the parameter moves without steps");
        increment = 0.0;
    }
    // Zero is refused as well as negatives. A NaN skew has become 0 in bounded(), so it ends as 1
    // here with two records.
    if (!(skew > 0.0))
    {
        changes.push_back("range.skew " + shown(skew) + " is not above 0; 1 is used");
        skew = 1.0;
    }
    // Every value is within the limit, so each fits a float.
    return {static_cast<float>(defaultValue), static_cast<float>(minimum),
            static_cast<float>(maximum), static_cast<float>(increment), static_cast<float>(skew)};
}

// 0 to 127 with increment 1 and skew 1 counts; 0 to 1.5 does not, nor does an increment of 2.
bool countsWholeNumbers(const DoubleParameterRange& range)
{
    // A skewed range stays continuous: a host steps the normalised position evenly, which
    // would lose the curve the widget draws.
    return range.increment == 1.0f && range.skew == 1.0f &&
           range.minimum == std::trunc(range.minimum) && range.maximum == std::trunc(range.maximum);
}

IntParameterRange usableIntRange(const nlohmann::json& widget, std::vector<std::string>& changes)
{
    const std::string prefix;
    // Truncating before order() makes it compare the numbers that are really used: a default of
    // 7.9 with a maximum of 7 becomes 7 and needs no record. A NaN stays NaN through trunc, and
    // order() replaces it.
    double defaultValue = std::trunc(number(widget, "defaultValue"));
    double minimum = std::trunc(bounded(widget, prefix, "min", changes));
    double maximum = std::trunc(bounded(widget, prefix, "max", changes));
    order(minimum, maximum, defaultValue, prefix, changes);
    // Within the limit, well inside 32 bits.
    return {static_cast<int32_t>(defaultValue), static_cast<int32_t>(minimum),
            static_cast<int32_t>(maximum)};
}

} // namespace zorvane
