#pragma once
// One host parameter. The value the host (or the page, or saved state) set is kept as it came,
// within the range, and read and written atomically, so the audio and main threads may both
// touch it; what the orchestra gets is that value quantised (Value()). A host that writes
// 0.483 to a switch reads 0.483 back, as hosts and their state checks expect.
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
    };

    struct ShapeLinear : Shape
    {
        Shape* Clone() const override { return new ShapeLinear(*this); }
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
    // Everything another parameter was made with (range, curve, texts, flags) and its value:
    // a plug-in that makes many instances alike describes the parameters once.
    void InitFrom(const IParam& other);

    // [main-thread] [audio-thread] The value on its way to the orchestra: the set value
    // quantised (Quantise); computed, not stored, so it never allocates or waits.
    double Value() const { return Quantise(HostValue()); }
    // [main-thread] [audio-thread] The value as it was set, within the range, not quantised:
    // what the host reads back and what saved state keeps.
    double HostValue() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const; // truncated, saturating at the ends of int

    // What hosts show. The title defaults to the name; display texts name the values min,
    // min + step, ...; decimals below 0 mean "as many as the step has".
    void SetTitle(const char* title) { mTitle = title ? title : ""; }
    void SetDisplayTexts(std::vector<std::string> texts) { mDisplayTexts = std::move(texts); }
    void SetDisplayDecimals(int decimals) { mDisplayDecimals = decimals; }

    // [main-thread] [audio-thread] Sets the value, clamped to the range (NaN reads as 0); it
    // is kept between steps.
    void Set(double value) { mValue.store(Clamp(value), std::memory_order_relaxed); }
    void SetNormalized(double normalized) { Set(mShape->NormalizedToValue(normalized, *this)); }
    void SetToDefault() { Set(mDefault); }
    double GetNormalized() const { return ToNormalized(HostValue()); }

    double ToNormalized(double value) const;
    // The quantised value at a normalised position: a stepped parameter's step as VST 3 maps
    // it, min(stepCount, floor(normalized * (stepCount + 1))); else the value on the curve,
    // constrained.
    double FromNormalized(double normalized) const;
    // Rounds a value to the nearest whole number of steps from the minimum (any parameter with
    // a positive step), then clamps to the range.
    double Constrain(double value) const;
    // What the orchestra gets of a set value: a stepped parameter's step at the value's
    // normalised position (as FromNormalized), else Constrain.
    double Quantise(double value) const;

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
    // Number of discrete steps a host offers: the whole steps of a stepped parameter; 0 for
    // the others, which hosts automate smoothly whatever their increment.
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
    // Within the range; NaN reads as 0 and an empty range holds its minimum.
    double Clamp(double value) const;
    // The value of step number step from the minimum, on the author's decimal grid.
    double StepValue(double step) const;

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
