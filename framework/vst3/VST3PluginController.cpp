/*
 * Describes the parameters to the host, converts and stores their values, and carries edits both
 * ways between the host and the plug-in. An ID is tried first as one of the plug-in's own
 * parameters, then as a hidden MIDI parameter, then as the program change, and each kind has its
 * own value range. The list positions follow the same order, so the count, the descriptions and
 * the MIDI mapping must agree on one layout. Value calls hold the main-side lock, which is
 * recursive because some of them call each other.
 */
#include "VST3PluginComponent.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "IPlugParameter.h"
#include "VST3PluginShared.h"
#include "VST3Strings.h"

namespace iplug::vst3
{

using namespace detail;

// --- IEditController -------------------------------------------------------------------------

tresult PluginComponent::setComponentState(IBStream* /*state*/)
{
    return kResultOk; // the component's setState already applied it: one object
}

int32 PluginComponent::getParameterCount()
{
    // Positions run own parameters, then MIDI, then the program change. With 10 own parameters,
    // MIDI input and presets, that is 10 + 16 * 130 + 1 = 2091.
    return mPlugin->NParams() + (hasMidiParams() ? kMidiParamCount : 0) + (hasPresets() ? 1 : 0);
}

tresult PluginComponent::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "getParameterInfo",
        [&]
        {
            info = ParameterInfo{};
            info.unitId = kRootUnitId;
            const int nParams = mPlugin->NParams();
            if (paramIndex < nParams)
            {
                const IParam& param = *mPlugin->GetParam(paramIndex);
                info.id = mPlugin->GetParamId(paramIndex);
                copyUtf16(param.GetTitle(), info.title);
                copyUtf16(param.GetName(), info.shortTitle);
                copyUtf16(param.GetLabel(), info.units);
                // A step count of 0 means a continuous parameter to the host, so negative counts
                // become 0.
                info.stepCount = std::max(0, param.GetStepCount());
                info.defaultNormalizedValue = param.GetDefault(true);
                info.flags =
                    param.GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
                // A continuous parameter is not marked as a list even if it has display texts,
                // since a list needs discrete steps.
                if (param.HasDisplayTexts() && info.stepCount > 0)
                    info.flags |= ParameterInfo::kIsList;
                if (param.GetIsBypass())
                    info.flags |= ParameterInfo::kIsBypass;
                return kResultOk;
            }
            // Must come before the MIDI arithmetic: the last position would otherwise decode as
            // channel 16, controller 0, one channel past the end.
            if (hasPresets() && paramIndex == getParameterCount() - 1)
            {
                programChangeInfo(info);
                return kResultOk;
            }
            // Undoes the layout of getMidiControllerAssignment. Index 131 gives channel 1 and
            // controller 1, so the ID is kMidiParamBase + 131 and the title "MIDI CC 2|1", with
            // the channel counted from 1 for display.
            const int index = paramIndex - nParams;
            const int channel = index / kMidiControllers;
            const int controller = index % kMidiControllers;
            info.id = kMidiParamBase + static_cast<ParamID>(index);
            std::string title = "MIDI CC " + std::to_string(channel + 1) + "|";
            if (controller == kPitchBend)
                title += "Pitch Bend";
            else if (controller == kAfterTouch)
                title += "Channel Pressure";
            else
                title += std::to_string(controller);
            copyUtf16(title, info.title);
            copyUtf16(title, info.shortTitle);
            // Steps are one fewer than values: 128 controller values make 127 steps, and the
            // 14-bit pitch bend makes 16383. Pitch bend rests in the middle, hence its default of
            // 0.5.
            info.stepCount = controller == kPitchBend ? 16383 : 127;
            info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
            info.flags = ParameterInfo::kIsHidden;
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                               String128 string)
{
    if (!string)
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "getParamStringByValue",
        [&]
        {
            std::string text;
            if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
            {
                const IParam& param = *mPlugin->GetParam(paramIdx);
                param.GetDisplay(param.FromNormalized(valueNormalized), text);
            }
            else if (isMidiParam(id))
            {
                // The plain value may be fractional, so it is rounded for display: a centred pitch
                // bend is 0.5 * 16383 = 8191.5 and shows as 8192.
                text = std::to_string(std::lround(normalizedParamToPlain(id, valueNormalized)));
            }
            else if (isProgramChange(id))
            {
                text = mPlugin->GetPresetName(programOf(valueNormalized));
            }
            else
            {
                return kInvalidArgument;
            }
            copyUtf16(text, string, 128);
            return kResultOk;
        },
        kInternalError);
}

tresult PluginComponent::getParamValueByString(ParamID id, TChar* string,
                                               ParamValue& valueNormalized)
{
    // Turning away unknown IDs here lets the code below treat whatever is neither an own parameter
    // nor the program change as MIDI.
    if (!string || (mPlugin->GetParamIndex(id) < 0 && !isMidiParam(id) && !isProgramChange(id)))
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "getParamValueByString",
        [&]
        {
            const std::string text = toUtf8(string);
            if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
            {
                const IParam& param = *mPlugin->GetParam(paramIdx);
                double plain = 0.0;
                if (!param.GetValueFromDisplay(text, plain))
                    return kResultFalse;
                valueNormalized = param.ToNormalized(plain);
                return kResultOk;
            }
            if (isProgramChange(id))
            {
                // The text must match a preset name exactly. When several presets share a name,
                // the first one wins.
                for (int program = 0; program < mPresetCount; ++program)
                    if (mPlugin->GetPresetName(program) == text)
                    {
                        valueNormalized = normalizedProgram(program);
                        return kResultOk;
                    }
                return kResultFalse;
            }
            // Text after the number is ignored, so "64 x" reads as 64. Text with no leading number
            // is refused, and so are "inf" and "nan", which strtod accepts. A number out of range
            // is clamped by plainParamToNormalized: 200 for a controller becomes 1.0.
            char* end = nullptr;
            const double plain = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || !std::isfinite(plain))
                return kResultFalse;
            valueNormalized = plainParamToNormalized(id, plain);
            return kResultOk;
        },
        kInternalError);
}

ParamValue PluginComponent::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    MainSideLock lock(*this);
    if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
        return mPlugin->GetParam(paramIdx)->FromNormalized(valueNormalized);
    if (isMidiParam(id))
    {
        // The remainder drops the channel, so pitch bend is recognised on all 16 channels. The
        // result is not rounded here: 0.5 on a controller gives 63.5.
        const int controller = static_cast<int>(id - kMidiParamBase) % kMidiControllers;
        return std::clamp(valueNormalized, 0.0, 1.0) * (controller == kPitchBend ? 16383 : 127);
    }
    if (isProgramChange(id))
        return programOf(valueNormalized);
    return valueNormalized;
}

ParamValue PluginComponent::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    MainSideLock lock(*this);
    if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
    {
        const IParam& param = *mPlugin->GetParam(paramIdx);
        return param.ToNormalized(param.Constrain(plainValue));
    }
    if (isMidiParam(id))
    {
        const int controller = static_cast<int>(id - kMidiParamBase) % kMidiControllers;
        return std::clamp(plainValue / (controller == kPitchBend ? 16383.0 : 127.0), 0.0, 1.0);
    }
    // Clamping before rounding keeps the program in range: with 5 presets, 7.2 becomes program 4.
    // isProgramChange has already ensured at least one preset, so the upper bound is not below 0.
    if (isProgramChange(id))
        return normalizedProgram(static_cast<int>(
            std::lround(std::clamp(plainValue, 0.0, static_cast<double>(mPresetCount - 1)))));
    return plainValue;
}

ParamValue PluginComponent::getParamNormalized(ParamID id)
{
    MainSideLock lock(*this);
    if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
        return mPlugin->GetParam(paramIdx)->GetNormalized();
    if (isMidiParam(id))
        return mMidiParamValues[id - kMidiParamBase].load();
    if (isProgramChange(id))
        return normalizedProgram(mCurrentProgram.load());
    // The return type has no room for an error, so an unknown ID reads as 0.
    return 0.0;
}

tresult PluginComponent::setParamNormalized(ParamID id, ParamValue value)
{
    MainSideLock lock(*this);
    return guarded(
        "setParamNormalized",
        [&]
        {
            // Clamped once for all three kinds, so neither the plug-in, the stored MIDI values nor
            // the preset choice sees a value outside 0 to 1.
            const double normalized = std::clamp(value, 0.0, 1.0);
            tresult result = kResultOk;
            if (const int paramIdx = mPlugin->GetParamIndex(id); paramIdx >= 0)
                mPlugin->HostSetParameterFromController(paramIdx, normalized);
            else if (isMidiParam(id))
                mMidiParamValues[id - kMidiParamBase].store(normalized);
            else if (isProgramChange(id))
                selectProgram(programOf(normalized));
            else
                result = kInvalidArgument;
            return result;
        },
        kInternalError);
}

tresult PluginComponent::setComponentHandler(IComponentHandler* handler)
{
    MainSideLock lock(*this); // the idle pump may be passing editor changes to the handler
    if (handler == mComponentHandler)
        return kResultOk;
    // The new handler is retained before the old one is released. A null handler only drops the
    // reference held, after which editor changes are no longer passed on.
    if (handler)
        handler->addRef();
    if (mComponentHandler)
        mComponentHandler->release();
    mComponentHandler = handler;
    return kResultOk;
}

IPlugView* PluginComponent::createView(FIDString name)
{
    return guarded(
        "createView",
        [&]() -> IPlugView*
        {
            // The null test must come first, as std::string cannot be built from a null pointer.
            if (!name || std::string(name) != kEditor || !mPlugin->GetConfig().plugHasUI)
                return nullptr;
            return new PluginView(*this);
        },
        static_cast<IPlugView*>(nullptr));
}

// --- IMidiMapping ----------------------------------------------------------------------------

tresult PluginComponent::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                     CtrlNumber midiControllerNumber, ParamID& id)
{
    if (!hasMidiParams() || busIndex != 0 || channel < 0 || channel >= kMidiChannels ||
        midiControllerNumber < 0 || midiControllerNumber >= kMidiControllers)
        return kResultFalse;
    // One block of 130 IDs per channel: channel 2, controller 7 gives 2 * 130 + 7 = 267 above the
    // base. getParameterInfo and the conversions decode this same layout.
    id = kMidiParamBase + static_cast<ParamID>(channel * kMidiControllers + midiControllerNumber);
    return kResultTrue;
}

// --- Editor changes to the host --------------------------------------------------------------

void PluginComponent::BeginInformHostOfParamChange(int paramIdx)
{
    // The host knows parameters by ID, not by index, so all three edit calls translate. VST 3
    // expects beginEdit, performEdit and endEdit in that order for one gesture. Without a handler
    // the change is not reported.
    if (mComponentHandler)
        mComponentHandler->beginEdit(mPlugin->GetParamId(paramIdx));
}

void PluginComponent::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
    if (mComponentHandler)
        mComponentHandler->performEdit(mPlugin->GetParamId(paramIdx), normalizedValue);
}

void PluginComponent::EndInformHostOfParamChange(int paramIdx)
{
    if (mComponentHandler)
        mComponentHandler->endEdit(mPlugin->GetParamId(paramIdx));
}

void PluginComponent::InformHostOfLatencyChange()
{
    // With 64 told and 128 now, the host is asked to query again; with 64 still current, or -1
    // told, nothing is sent. The told value is not updated here.
    const int told = mLatencyTold.load();
    if (mComponentHandler && told >= 0 && told != std::max(0, mPlugin->GetLatency()))
        mComponentHandler->restartComponent(kLatencyChanged);
}

} // namespace iplug::vst3
