// What a host saves of an instance and gives back: the parameter values, named by their
// channels, and the string channels the page set.
#include <algorithm>
#include <map>

#include "ZorvaneLog.h"
#include "ZorvaneProcessor.h"

namespace
{
// Set by the plug-in for the instance's own folder: never saved or restored.
constexpr const char* kReservedChannel = "CSD_PATH";
} // namespace

void ZorvaneProcessor::keyParametersByChannel(const std::vector<nlohmann::json>& widgets)
{
    std::vector<std::string> keys;
    if (engine.setUp)
    {
        for (const auto& entry : engine.parameterChannels)
            keys.push_back(entry.channel);
    }
    else
    {
        // The host keeps its automation of the parameters while the orchestra is broken.
        keys = zorvane::Engine::getParameterChannels(widgets);
    }
    SetParamKeys(keys);
}

bool ZorvaneProcessor::SerializeState(iplug::IByteChunk& chunk) const
{
    if (heldState)
    {
        chunk.PutBytes(heldState->GetData(), heldState->Size());
        return true;
    }
    zorvane::SavedState state;
    // The values as the host set them: a restored project reads back what the host wrote,
    // and quantises to the same steps.
    for (int i = 0; i < NParams(); ++i)
        state.values.push_back(GetParam(i)->HostValue());
    for (int i = 0; i < engine.parameterCount && i < NParams(); ++i)
        state.parameters.emplace_back(engine.parameterChannels[static_cast<size_t>(i)].channel,
                                      GetParam(i)->HostValue());
    for (const auto& entry : engine.stringChannels)
        if (entry.first != kReservedChannel)
            state.strings.emplace_back(entry.first, engine.currentStringChannel(entry.first));
    state.write(chunk);
    return true;
}

int ZorvaneProcessor::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
    if (!engine.setUp)
    {
        // Nothing here can check the chunk against the product's parameters; a later save
        // hands it back as it came, so the project loses nothing while the CSD is broken.
        if (startPos < 0 || startPos > chunk.Size())
            return -1;
        heldState.emplace();
        heldState->PutBytes(chunk.GetData() + startPos, chunk.Size() - startPos);
        zorvane::LogInfo() << "Saved state kept unread: the Csound file could not be compiled";
        return chunk.Size();
    }
    std::string problem;
    const auto state = zorvane::SavedState::read(chunk, startPos, NParams(), problem);
    if (!state)
    {
        zorvane::LogInfo() << "Saved state refused, nothing changed: " << problem;
        return -1;
    }
    if (!state->hasTail)
    {
        // Values of a chunk without a tail are only plausible near their ranges (a product
        // update may have narrowed one, so they are clamped); bytes that are not saved values,
        // such as text, read as numbers far beyond them.
        for (int i = 0; i < NParams(); ++i)
        {
            const iplug::IParam& param = *GetParam(i);
            const double value = state->values[static_cast<size_t>(i)];
            const double width = std::max(param.GetRange(), 1.0);
            if (value < param.GetMin() - width || value > param.GetMax() + width)
            {
                zorvane::LogInfo() << "Saved state refused, nothing changed: value " << i + 1
                                   << " lies far outside its parameter's range";
                return -1;
            }
        }
    }
    applyPendingParameterValues();
    if (state->hasTail)
        restoreByChannel(*state);
    else
        for (int i = 0; i < NParams(); ++i)
            GetParam(i)->Set(state->values[static_cast<size_t>(i)]);
    restoreStringChannels(*state);
    ParamsRestored();
    return chunk.Size();
}

void ZorvaneProcessor::restoreByChannel(const zorvane::SavedState& state)
{
    // A channel may name several parameters: the nth saved value of a channel goes to its
    // nth parameter.
    std::map<std::string, std::vector<int>> byChannel;
    for (int i = engine.parameterCount - 1; i >= 0; --i)
        byChannel[engine.parameterChannels[static_cast<size_t>(i)].channel].push_back(i);
    std::vector<bool> restored(static_cast<size_t>(NParams()), false);
    for (const auto& [channel, value] : state.parameters)
    {
        auto found = byChannel.find(channel);
        if (found == byChannel.end() || found->second.empty())
        {
            zorvane::LogInfo() << "Saved value of channel \"" << channel
                               << "\" skipped: the product has no such parameter";
            continue;
        }
        const int index = found->second.back();
        found->second.pop_back();
        GetParam(index)->Set(value);
        restored[static_cast<size_t>(index)] = true;
    }
    for (int i = 0; i < NParams(); ++i)
        if (!restored[static_cast<size_t>(i)])
            GetParam(i)->SetToDefault();
}

void ZorvaneProcessor::restoreStringChannels(const zorvane::SavedState& state)
{
    bool changed = false;
    for (const auto& [channel, text] : state.strings)
    {
        if (channel == kReservedChannel)
            continue;
        engine.setStringChannel(channel, text);
        engine.widgetIndex().forEachExact(
            engine.widgets, channel,
            [&](uint32_t position)
            {
                auto& widget = engine.widgets[position];
                if (!widget.contains("value"))
                    return;
                widget["value"] = text;
                engine.widgetChanged(position);
                changed = true;
                if (interfaceLoaded)
                    sendScript(engine.getWidgetUpdateScript(
                        channel, zorvane::Engine::serialiseWidget(widget)));
            });
    }
    if (changed)
        engine.publishWidgetSnapshot();
}
