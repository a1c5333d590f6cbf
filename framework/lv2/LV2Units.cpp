/*
 * Finds the LV2 unit for a parameter in two independent ways: from the framework's unit enum, or
 * from the text of a label. Both return string literals, which the caller must not free, or null
 * when nothing matches, so the result has to be tested before it is used as text.
 */
#include "LV2Units.h"

#include <utility>

namespace iplug::lv2
{

const char* UnitOf(IParam::EParamUnit unit)
{
    switch (unit)
    {
    case IParam::kUnitPercentage:
        return "units:pc";
    case IParam::kUnitSeconds:
        return "units:s";
    case IParam::kUnitMilliseconds:
        return "units:ms";
    case IParam::kUnitSamples:
        return "units:frame";
    case IParam::kUnitDB:
        return "units:db";
    case IParam::kUnitLinearGain:
        return "units:coef";
    // Different framework units may share one LV2 unit, here and for the two kinds of cents, so
    // the mapping cannot be reversed.
    case IParam::kUnitDegrees:
    case IParam::kUnitPhase:
        return "units:degree";
    case IParam::kUnitMeters:
        return "units:m";
    case IParam::kUnitFrequency:
        return "units:hz";
    case IParam::kUnitOctaves:
        return "units:oct";
    case IParam::kUnitCents:
    case IParam::kUnitAbsCents:
        return "units:cent";
    case IParam::kUnitSemitones:
        return "units:semitone12TET";
    case IParam::kUnitMIDINote:
        return "units:midiNote";
    case IParam::kUnitBPM:
        return "units:bpm";
    case IParam::kUnitBeats:
        return "units:beat";
    // An enumerator without a case of its own, including one added later, ends up here.
    default:
        return nullptr;
    }
}

const char* UnitOfLabel(const std::string& label)
{
    // Products name units by label only; the common ones get the unit hosts know, so a host
    // may show 1.2 kHz for 1200 Hz.
    static constexpr std::pair<const char*, const char*> kLabels[] = {
        {"Hz", "units:hz"},      {"kHz", "units:khz"},
        {"dB", "units:db"},      {"ms", "units:ms"},
        {"s", "units:s"},        {"%", "units:pc"},
        {"BPM", "units:bpm"},    {"bpm", "units:bpm"},
        {"cents", "units:cent"}, {"st", "units:semitone12TET"},
    };
    // The comparison is exact, case and blanks included: "hz" or "Hz " finds nothing, which is why
    // BPM is listed in both spellings.
    for (const auto& [text, unit] : kLabels)
        if (label == text)
            return unit;
    return nullptr;
}

} // namespace iplug::lv2
