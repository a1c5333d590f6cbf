#include "IPlugParameter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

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
    return std::pow(linearPosition(value, param), 1.0 / mShape);
}

IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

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
    mDefault = Constrain(defaultVal);
    SetToDefault();
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group)
{
    InitDouble(name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group);
    mType = kTypeInt;
}

double IParam::ToNormalized(double value) const
{
    return mShape->ValueToNormalized(value, *this);
}

double IParam::FromNormalized(double normalized) const
{
    return Constrain(mShape->NormalizedToValue(normalized, *this));
}

double IParam::Constrain(double value) const
{
    if (!(mMax > mMin))
        return mMin; // a range without room holds only its minimum
    if (std::isnan(value))
        value = 0.0;
    if (GetStepped() && mStep > 0.0 && std::isfinite(value))
        value = mMin + std::round((value - mMin) / mStep) * mStep;
    return std::clamp(value, mMin, mMax);
}

int IParam::Int() const
{
    const double value = Value();
    if (!(value > static_cast<double>(INT_MIN)))
        return std::isnan(value) ? 0 : INT_MIN;
    if (!(value < static_cast<double>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(value);
}

int IParam::GetStepCount() const
{
    if (!GetStepped() || !(mStep > 0.0) || !(mMax > mMin))
        return 0;
    // A tiny step over a wide range would not fit an int; such a range is as good as smooth.
    const double steps = std::floor(GetRange() / mStep + 1e-9);
    return steps < static_cast<double>(INT_MAX) ? static_cast<int>(steps) : INT_MAX;
}

void IParam::GetDisplay(double value, std::string& display) const
{
    if (mDisplayFunc)
    {
        mDisplayFunc(value, display);
        return;
    }
    char text[64];
    if (GetStepped())
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    display = text;
}

} // namespace iplug
