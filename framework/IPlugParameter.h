#pragma once
// One host parameter. The current value lives in the parameter's own range and is read and
// written atomically, so the audio and main threads may both touch it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{

class IParam
{
public:
    enum EParamType
    {
        kTypeNone,
        kTypeBool,
        kTypeInt,
        kTypeEnum,
        kTypeDouble
    };

    enum EParamUnit
    {
        kUnitPercentage,
        kUnitSeconds,
        kUnitMilliseconds,
        kUnitSamples,
        kUnitDB,
        kUnitLinearGain,
        kUnitPan,
        kUnitPhase,
        kUnitDegrees,
        kUnitMeters,
        kUnitRate,
        kUnitRatio,
        kUnitFrequency,
        kUnitOctaves,
        kUnitCents,
        kUnitAbsCents,
        kUnitSemitones,
        kUnitMIDINote,
        kUnitMIDICtrlNum,
        kUnitBPM,
        kUnitBeats,
        kUnitCustom
    };

    enum EFlags
    {
        kFlagsNone = 0,
        kFlagCannotAutomate = 0x1,
        kFlagStepped = 0x2,
        kFlagNegateDisplay = 0x4,
        kFlagSignDisplay = 0x8,
        kFlagMeta = 0x10,
        // The host's bypass switch: while it is on, the framework passes the input through.
        kFlagBypass = 0x20
    };

    using DisplayFunc = std::function<void(double, std::string&)>;

    // Maps between the normalised 0..1 position and the value.
    struct Shape
    {
        virtual ~Shape() = default;
        virtual Shape* Clone() const = 0;
        virtual double NormalizedToValue(double normalized, const IParam& param) const = 0;
        virtual double ValueToNormalized(double value, const IParam& param) const = 0;
        // True when equal steps of the value are equal steps of the normalised position.
        virtual bool IsLinear() const { return false; }
    };

    struct ShapeLinear : Shape
    {
        Shape* Clone() const override { return new ShapeLinear(*this); }
        bool IsLinear() const override { return true; }
        double NormalizedToValue(double normalized, const IParam& param) const override;
        double ValueToNormalized(double value, const IParam& param) const override;
    };

    // value = min + normalized^shape * (max - min). A shape that is not positive and finite
    // acts as 1 (linear).
    struct ShapePowCurve : Shape
    {
        explicit ShapePowCurve(double shape);
        Shape* Clone() const override { return new ShapePowCurve(*this); }
        double NormalizedToValue(double normalized, const IParam& param) const override;
        double ValueToNormalized(double value, const IParam& param) const override;
        bool IsLinear() const override { return mShape == 1.0; }
        double mShape;
    };

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = 0, const char* group = "",
                    const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);
    void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
                 int flags = 0, const char* group = "");

    // The current value in the parameter's own range.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const; // truncated, saturating at the ends of int

    // What hosts show. The title defaults to the name; display texts name the values min,
    // min + step, ...; decimals below 0 mean "as many as the step has".
    void SetTitle(const char* title) { mTitle = title ? title : ""; }
    void SetDisplayTexts(std::vector<std::string> texts) { mDisplayTexts = std::move(texts); }
    void SetDisplayDecimals(int decimals) { mDisplayDecimals = decimals; }

    // Sets the value after rounding to whole steps and clamping.
    void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(mDefault); }
    double GetNormalized() const { return ToNormalized(Value()); }

    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;
    // Rounds a value to the nearest whole number of steps from the minimum (any parameter with
    // a positive step), then clamps to the range.
    double Constrain(double value) const;

    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    const char* GetName() const { return mName.c_str(); }
    const char* GetTitle() const { return mTitle.empty() ? GetName() : mTitle.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    int GetFlags() const { return mFlags; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    bool GetIsBypass() const { return (mFlags & kFlagBypass) != 0; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    double GetDefault(bool normalized = false) const
    {
        return normalized ? ToNormalized(mDefault) : mDefault;
    }
    // Number of discrete steps a host may offer: whole steps of stepped parameters, and of
    // others whose step divides a linear range evenly; 0 for continuous ones.
    int GetStepCount() const;
    const Shape& GetShape() const { return *mShape; }
    // The value as hosts show it, without the label.
    void GetDisplay(double value, std::string& display) const;
    // Reads what GetDisplay writes (a display text, or a number optionally followed by the
    // label) back into a constrained value; false when the text is neither.
    bool GetValueFromDisplay(const std::string& display, double& value) const;
    bool HasDisplayTexts() const { return !mDisplayTexts.empty(); }
    // The texts of the values min, min + step, ... in order.
    const std::vector<std::string>& GetDisplayTexts() const { return mDisplayTexts; }
    // The decimals GetDisplay shows.
    int GetDisplayDecimals() const;

private:
    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    std::atomic<double> mValue{0.0};
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    int mFlags = 0;
    std::string mName;
    std::string mLabel;
    std::string mGroup;
    std::string mTitle;
    std::vector<std::string> mDisplayTexts;
    int mDisplayDecimals = -1;
    int mStepDecimals = -1;  // decimals of a step and minimum on a decimal grid, else -1
    double mStepScale = 1.0; // 10 to the mStepDecimals
    std::unique_ptr<Shape> mShape;
    DisplayFunc mDisplayFunc;
};

} // namespace iplug
