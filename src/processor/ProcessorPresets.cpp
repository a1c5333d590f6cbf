// The product's presets as the host's factory presets: read from the product's folder when
// the instance is made, each turned into the saved state it stands for, and restored as a
// host's saved state is.
#include <filesystem>

#include "ProductPresets.h"
#include "ZorvaneLog.h"
#include "ZorvaneProcessor.h"

namespace
{
bool anyWidgetHasChannel(const zorvane::WidgetList& widgets, const std::string& channel)
{
    for (const auto& widget : widgets)
        if (widget.is_object() && widget.value("channel", nlohmann::json()) == channel)
            return true;
    return false;
}
} // namespace

void ZorvaneProcessor::loadPresets(const zorvane::WidgetList& widgets)
{
    const std::filesystem::path folder = std::filesystem::path(engine.csdFile).parent_path();
    std::vector<std::string> problems;
    const auto files = zorvane::readPresets(folder, problems);
    for (const auto& problem : problems)
        zorvane::LogInfo() << "Preset skipped: " << problem;

    for (const auto& file : files)
    {
        Preset preset;
        preset.name = file.name;
        zorvane::SavedState& state = preset.state;
        state.hasTail = true;
        for (int i = 0; i < NParams(); ++i)
            state.values.push_back(GetParam(i)->GetDefault());
        // Parameters the preset does not name keep their defaults, as in saved state; a channel
        // that stands for several parameters names its first.
        for (const auto& [channel, value] : file.values.items())
        {
            int index = -1;
            for (int i = 0; i < NParams() && index < 0; ++i)
                if (GetParamKey(i) == channel)
                    index = i;
            if (index >= 0)
            {
                const iplug::IParam& param = *GetParam(index);
                double plain = 0.0;
                if (value.is_number())
                    plain = param.Constrain(value.get<double>());
                else if (!param.GetValueFromDisplay(value.get<std::string>(), plain))
                {
                    zorvane::LogInfo() << "Preset \"" << file.name << "\": \""
                                       << value.get<std::string>() << "\" is no value of \""
                                       << channel << "\"; the parameter keeps its default";
                    continue;
                }
                state.values[static_cast<size_t>(index)] = plain;
                state.parameters.emplace_back(channel, plain);
            }
            else if (value.is_string() && anyWidgetHasChannel(widgets, channel))
            {
                // Kept as written: a path in the product's folder is resolved when the
                // preset is restored, so that its state serves any installed copy.
                state.strings.emplace_back(channel, value.get<std::string>());
            }
            else
            {
                zorvane::LogInfo() << "Preset \"" << file.name << "\": channel \"" << channel
                                   << "\" skipped: the product has no such "
                                   << (value.is_string() ? "widget" : "parameter");
            }
        }
        presets.push_back(std::move(preset));
    }
}

std::string ZorvaneProcessor::GetPresetName(int index) const
{
    return index >= 0 && index < NPresets() ? presets[static_cast<size_t>(index)].name
                                            : std::string();
}

bool ZorvaneProcessor::RestorePreset(int index)
{
    if (index < 0 || index >= NPresets())
        return false;
    const zorvane::SavedState& state = presets[static_cast<size_t>(index)].state;
    applyPendingParameterValues();
    if (engine.setUp)
    {
        restoreByChannel(state);
        restoreStringChannels(state);
    }
    else
    {
        for (int i = 0; i < NParams(); ++i)
            GetParam(i)->Set(state.values[static_cast<size_t>(i)]);
    }
    ParamsRestored();
    zorvane::LogInfo() << "Preset \"" << presets[static_cast<size_t>(index)].name << "\" restored";
    return true;
}

std::vector<double> ZorvaneProcessor::GetPresetValues(int index) const
{
    if (index < 0 || index >= NPresets())
        return {};
    return presets[static_cast<size_t>(index)].state.values;
}

bool ZorvaneProcessor::SerializePreset(int index, iplug::IByteChunk& chunk) const
{
    if (index < 0 || index >= NPresets())
        return false;
    presets[static_cast<size_t>(index)].state.write(chunk);
    return true;
}
