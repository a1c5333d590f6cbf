// Factory presets through VST 3: the root unit's program list and its program-change parameter.
#include <algorithm>
#include <cmath>

#include "VST3PluginComponent.h"
#include "VST3PluginShared.h"
#include "VST3Strings.h"

namespace iplug::vst3
{

using namespace detail;

int PluginComponent::programOf(ParamValue normalized) const
{
    if (mPresetCount <= 1 || !std::isfinite(normalized))
        return 0;
    return static_cast<int>(std::lround(std::clamp(normalized, 0.0, 1.0) * (mPresetCount - 1)));
}

ParamValue PluginComponent::normalizedProgram(int program) const
{
    if (mPresetCount <= 1)
        return 0.0;
    return static_cast<ParamValue>(std::clamp(program, 0, mPresetCount - 1)) / (mPresetCount - 1);
}

void PluginComponent::programChangeInfo(ParameterInfo& info) const
{
    info = ParameterInfo{};
    info.id = kProgramChangeParamId;
    copyUtf16("Preset", info.title);
    copyUtf16("Preset", info.shortTitle);
    info.stepCount = mPresetCount - 1;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    // Not automatable: choosing a preset rewrites every other parameter, which automation of
    // the choice would fight; hosts offer the list through their preset menus.
    info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
}

void PluginComponent::selectProgram(int program)
{
    if (program < 0 || program >= mPresetCount || !mPlugin->RestorePreset(program))
        return;
    mCurrentProgram.store(program);
    mPendingProgram.store(-1);
    // The host reads every value back at the next idle tick, outside its own call: a host may
    // hold its processing lock while it sets the program, which its restartComponent takes.
    mValuesChangedPending.store(true);
}

void PluginComponent::tellHostValuesChanged()
{
    if (!mValuesChangedPending.exchange(false))
        return;
    IComponentHandler* handler = nullptr;
    {
        MainSideLock lock(*this);
        handler = mComponentHandler;
        if (handler)
            handler->addRef();
    }
    // Without the main-side lock: the host's answer reads values back through it, perhaps on
    // another thread that waits for a lock of the host's own.
    if (handler)
    {
        handler->restartComponent(kParamValuesChanged);
        handler->release();
    }
}

void PluginComponent::takePendingProgram()
{
    const int program = mPendingProgram.exchange(-1);
    if (program >= 0 && program != mCurrentProgram.load())
        selectProgram(program);
}

tresult PluginComponent::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kInvalidArgument;
    info = UnitInfo{};
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyUtf16("Root", info.name);
    info.programListId = hasPresets() ? kPresetListId : kNoProgramListId;
    return kResultOk;
}

tresult PluginComponent::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (!hasPresets() || listIndex != 0)
        return kInvalidArgument;
    info = ProgramListInfo{};
    info.id = kPresetListId;
    copyUtf16("Presets", info.name);
    info.programCount = mPresetCount;
    return kResultOk;
}

tresult PluginComponent::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (!name || listId != kPresetListId || programIndex < 0 || programIndex >= mPresetCount)
        return kInvalidArgument;
    MainSideLock lock(*this);
    return guarded(
        "getProgramName",
        [&]
        {
            copyUtf16(mPlugin->GetPresetName(programIndex), name, 128);
            return kResultOk;
        },
        kInternalError);
}

} // namespace iplug::vst3
