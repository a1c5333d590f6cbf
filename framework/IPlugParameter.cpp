/*
 * Implements one parameter: its range, curve, step grid, text form and the mapping between plain
 * and normalised values. Set() stores the clamped value unquantised in an atomic, and Value()
 * quantises it on each read, by way of FromNormalized() for stepped parameters and Constrain() for
 * the rest. The Init calls write plain fields that those reads use, so they must finish before
 * another thread touches the parameter.
 */
#include "IPlugParameter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace iplug
{

namespace
{
double clampNormalized(double normalized)
{
    if (!std::isfinite(normalized))
        return normalized > 0.0 ? 1.0 : 0.0; // +inf to the top, -inf and NaN to the bottom
    return std::clamp(normalized, 0.0, 1.0);
}

// Position of value inside [min, max] as 0..1; an empty or inverted range maps to 0.
double linearPosition(double value, const IParam& param)
{
    const double range = param.GetRange();
    if (!(range > 0.0))
        return 0.0;
    return clampNormalized((value - param.GetMin()) / range);
}
constexpr int kMaxDecimals = 9;

// The fewest decimals that write x exactly, up to float noise (values often arrive as 32-bit
// floats widened to double); -1 when x needs more than kMaxDecimals.
int decimalsOf(double x)
{
    // Zero never scales up to a nonzero whole number, so the loop below would answer -1 for it.
    if (x == 0.0)
        return 0;
    double scaled = std::abs(x);
    for (int decimals = 0; decimals <= kMaxDecimals; ++decimals, scaled *= 10.0)
    {
        const double whole = std::round(scaled);
        // The tolerance is relative: 0.01 as a widened float is about 0.00999999978, which times
        // 100 is close enough to 1, so the answer is 2.
        if (whole != 0.0 && std::abs(scaled - whole) <= 1e-6 * scaled)
            return decimals;
    }
    return -1;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters for UTF-8 text: passing a negative char to isspace is undefined behaviour.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool sameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads b as far as a runs.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}
} // namespace

double IParam::ShapeLinear::NormalizedToValue(double normalized, const IParam& param) const
{
    return param.GetMin() + clampNormalized(normalized) * param.GetRange();
}

double IParam::ShapeLinear::ValueToNormalized(double value, const IParam& param) const
{
    return linearPosition(value, param);
}

IParam::ShapePowCurve::ShapePowCurve(double shape)
    : mShape(std::isfinite(shape) && shape > 0.0 ? shape : 1.0)
{
}

double IParam::ShapePowCurve::NormalizedToValue(double normalized, const IParam& param) const
{
    return param.GetMin() + std::pow(clampNormalized(normalized), mShape) * param.GetRange();
}

double IParam::ShapePowCurve::ValueToNormalized(double value, const IParam& param) const
{
    // Undoes the power in NormalizedToValue(): with shape 2 over 0 to 100, position 0.5 gives 25,
    // and 25 lies at 0.25, whose square root is 0.5 again.
    return std::pow(linearPosition(value, param), 1.0 / mShape);
}

IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

// Copies member by member, as the class forbids copying; a field added to the class must be added
// here as well. The shape is cloned because each parameter owns its own.
void IParam::InitFrom(const IParam& other)
{
    mType = other.mType;
    mUnit = other.mUnit;
    mMin = other.mMin;
    mMax = other.mMax;
    mStep = other.mStep;
    mDefault = other.mDefault;
    mFlags = other.mFlags;
    mName = other.mName;
    mLabel = other.mLabel;
    mGroup = other.mGroup;
    mTitle = other.mTitle;
    mDisplayTexts = other.mDisplayTexts;
    mDisplayDecimals = other.mDisplayDecimals;
    mStepDecimals = other.mStepDecimals;
    mStepScale = other.mStepScale;
    mShape.reset(other.mShape ? other.mShape->Clone() : nullptr);
    mDisplayFunc = other.mDisplayFunc;
    mValue.store(other.mValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const Shape& shape, EParamUnit unit, DisplayFunc displayFunc)
{
    mType = kTypeDouble;
    mUnit = unit;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mMin = minVal;
    mMax = maxVal;
    mStep = step;
    mFlags = flags;
    mShape.reset(shape.Clone());
    mDisplayFunc = std::move(displayFunc);
    // Title, texts and decimals start afresh, so their setters must be called after this method.
    mTitle.clear();
    mDisplayTexts.clear();
    mDisplayDecimals = -1;
    mStepDecimals = -1;
    mStepScale = 1.0;
    if (step > 0.0)
    {
        const int stepDecimals = decimalsOf(step);
        const int minDecimals = decimalsOf(minVal);
        if (stepDecimals >= 0 && minDecimals >= 0)
        {
            // Values are the minimum plus whole steps, so the grid needs the finer of the two: a
            // step of 0.5 from 0.25 takes 2 decimals and a scale of 100.
            mStepDecimals = std::max(stepDecimals, minDecimals);
            mStepScale = std::pow(10.0, mStepDecimals);
        }
    }
    // Comes last because Constrain() reads the range, step and grid set above. A default of 0.26
    // with steps of 0.1 from 0 becomes 0.3.
    mDefault = Constrain(defaultVal);
    SetToDefault();
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group)
{
    InitDouble(name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group);
    // Must follow InitDouble(), which sets the type to kTypeDouble.
    mType = kTypeInt;
}

double IParam::ToNormalized(double value) const
{
    return mShape->ValueToNormalized(value, *this);
}

double IParam::FromNormalized(double normalized) const
{
    if (const int steps = GetStepCount(); steps > 0)
    {
        // A host divides the normalised range into stepCount + 1 equal parts, one a step, and
        // shows its automation that way: the orchestra hears the step the host shows.
        const double part = std::floor(clampNormalized(normalized) * (steps + 1.0));
        // The curve plays no part here. With 3 steps, 0.5 gives part 2, while 1.0 gives part 4 and
        // is held to 3.
        return StepValue(std::min(part, static_cast<double>(steps)));
    }
    return Constrain(mShape->NormalizedToValue(normalized, *this));
}

double IParam::Quantise(double value) const
{
    // Goes through the position, so the result can differ from plain rounding: on 0 to 3 in steps
    // of 1, a set 0.7 lies at 0.233, times 4 is 0.93, and gives step 0, where Constrain() would
    // give 1.
    if (GetStepCount() > 0)
        return FromNormalized(ToNormalized(Clamp(value)));
    return Constrain(value);
}

double IParam::Clamp(double value) const
{
    // Also keeps std::clamp defined, which needs a minimum no greater than the maximum.
    if (!(mMax > mMin))
        return mMin; // a range without room holds only its minimum
    return std::clamp(std::isnan(value) ? 0.0 : value, mMin, mMax);
}

double IParam::StepValue(double step) const
{
    double value = mMin + step * mStep;
    // On a decimal grid the step lands on the decimal the author wrote (1.5, not
    // 1.4999999664723873 from a float step of 0.01).
    if (mStepDecimals >= 0)
        value = std::round(value * mStepScale) / mStepScale;
    // Rounding can pass the maximum when the range is not a whole number of steps: 1.0 on 0 to 1
    // in steps of 0.4 rounds to step 3, which is 1.2, and comes back to 1.
    return std::clamp(value, mMin, mMax);
}

double IParam::Constrain(double value) const
{
    if (!(mMax > mMin))
        return mMin;
    if (std::isnan(value))
        value = 0.0;
    // Infinities skip the step arithmetic and go to the nearer end of the range.
    if (mStep > 0.0 && std::isfinite(value))
        return StepValue(std::round((value - mMin) / mStep));
    return std::clamp(value, mMin, mMax);
}

int IParam::Int() const
{
    const double value = Value();
    // The comparisons are negated so that NaN, which fails them all, is caught here. Both ends are
    // handled before the cast, since casting a double outside the range of int is undefined.
    if (!(value > static_cast<double>(INT_MIN)))
        return std::isnan(value) ? 0 : INT_MIN;
    if (!(value < static_cast<double>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(value);
}

int IParam::GetStepCount() const
{
    // A count of 0 sends FromNormalized() and Quantise() down the path for smooth parameters.
    if (!GetStepped() || !(mStep > 0.0) || !(mMax > mMin))
        return 0;
    const double steps = GetRange() / mStep;
    // The small addition makes up for division noise: 0.3 / 0.1 comes out just below 3 and would
    // otherwise count as 2 steps. The cap keeps the cast within int.
    return static_cast<int>(std::min(std::floor(steps + 1e-9), double{INT_MAX}));
}

int IParam::GetDisplayDecimals() const
{
    if (mDisplayDecimals >= 0)
        return std::min(mDisplayDecimals, kMaxDecimals);
    // Without a setting from SetDisplayDecimals(), a stepped parameter shows whole numbers even
    // when its step is a fraction.
    if (GetStepped() || mType == kTypeInt || mType == kTypeBool || mType == kTypeEnum)
        return 0;
    return mStepDecimals >= 0 ? mStepDecimals : 2;
}

void IParam::GetDisplay(double value, std::string& display) const
{
    // A display function takes precedence over the texts, and the texts over the plain number.
    if (mDisplayFunc)
    {
        mDisplayFunc(value, display);
        return;
    }
    if (!mDisplayTexts.empty())
    {
        const double position = (value - mMin) / (mStep > 0.0 ? mStep : 1.0);
        // The half-step margins keep lround() inside the list. With three texts, minimum 1 and
        // step 1, a value of 2.4 is position 1.4 and shows the second text; position 2.5 would
        // round to 3, past the end, and is printed as a number.
        if (std::isfinite(position) && position > -0.5 &&
            position < static_cast<double>(mDisplayTexts.size()) - 0.5)
        {
            display = mDisplayTexts[static_cast<size_t>(std::lround(position))];
            return;
        }
    }
    const int decimals = GetDisplayDecimals();
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0.0; // no "-0.00"
    char text[64];
    // A number too long for the buffer is cut short by snprintf, not written past its end.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    display = text;
}

bool IParam::GetValueFromDisplay(const std::string& display, double& value) const
{
    const std::string text = trimmed(display);
    // Texts are tried before numbers, so a text that looks like a number stands for its place in
    // the list.
    for (size_t i = 0; i < mDisplayTexts.size(); ++i)
        if (sameTextIgnoringCase(text, trimmed(mDisplayTexts[i])))
        {
            value = Constrain(mMin + static_cast<double>(i) * (mStep > 0.0 ? mStep : 1.0));
            return true;
        }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Refuses text that does not start with a number, and also "inf" and "nan", which strtod
    // accepts. On failure the caller's value stays untouched.
    if (end == text.c_str() || !std::isfinite(number))
        return false;
    const std::string rest = trimmed(end);
    // With the label "Hz", "440", "440Hz" and "440 hz" all pass, while "440 kHz" is refused.
    if (!rest.empty() && !sameTextIgnoringCase(rest, trimmed(mLabel)))
        return false;
    value = Constrain(number);
    return true;
}

} // namespace iplug
