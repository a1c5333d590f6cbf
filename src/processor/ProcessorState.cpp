// What a host saves of an instance and gives back: the parameter values, named by their
// channels, and the string channels the page set.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "ProductPresets.h"
#include "ZorvaneLog.h"
#include "ZorvaneProcessor.h"

namespace
{
// Set by the plug-in for the instance's own folder: never saved or restored.
constexpr const char* kReservedChannel = "CSD_PATH";
// A host refuses to hand back a state larger than this (both bindings' limit): the plug-in
// never writes one.
constexpr int kMaxStateBytes = 64 << 20;

// The plug-in ID as it ends the class ID: the four characters the host tells products apart by.
std::string productOf(const iplug::Config& config)
{
    std::string id;
    const auto packed = static_cast<uint32_t>(config.uniqueID);
    for (int shift = 24; shift >= 0; shift -= 8)
        id += static_cast<char>((packed >> shift) & 0xFFu);
    return id;
}

// A chunk that ends as one with a tail does: it claims to be this plug-in's.
bool endsWithTail(const iplug::IByteChunk& chunk, int startPos)
{
    return chunk.Size() - startPos >= 4 &&
           std::memcmp(chunk.GetData() + chunk.Size() - 4, "ZRVS", 4) == 0;
}
} // namespace

void ZorvaneProcessor::keyParametersByChannel(const zorvane::WidgetList& widgets)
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
    zorvane::SavedState state;
    if (heldState)
    {
        // A broken CSD's instance hands back what it was given. A chunk of ours keeps its
        // string channels, which this instance cannot know, with the parameter values the
        // host has set since; anything else goes back as it came.
        std::string problem;
        auto held = zorvane::SavedState::read(*heldState, 0, NParams(), problem);
        if (!held || !held->hasTail)
        {
            chunk.PutBytes(heldState->GetData(), heldState->Size());
            return true;
        }
        state.strings = std::move(held->strings);
    }
    state.product = productOf(GetConfig());
    // The values as the host set them: a restored project reads back what the host wrote,
    // and quantises to the same steps. Without Csound the parameters' keys are their channels.
    for (int i = 0; i < NParams(); ++i)
        state.values.push_back(GetParam(i)->HostValue());
    for (int i = 0; i < NParams(); ++i)
        if (engine.setUp && i < engine.parameterCount)
            state.parameters.emplace_back(engine.parameterChannels[static_cast<size_t>(i)].channel,
                                          GetParam(i)->HostValue());
        else if (!engine.setUp)
            state.parameters.emplace_back(GetParamKey(i), GetParam(i)->HostValue());
    if (!heldState)
        for (auto& entry : engine.savedStringChannels())
            if (entry.first != kReservedChannel)
                state.strings.push_back(std::move(entry));
    const int start = chunk.Size();
    state.write(chunk);
    if (chunk.Size() - start > kMaxStateBytes && !state.strings.empty())
    {
        // Only channel names of a huge CSD get here: the string channels' own limits keep
        // them well inside. The parameters are what a project cannot do without.
        zorvane::LogInfo() << "Saved state written without its string channels: with them it "
                           << "would be larger than a host takes back";
        iplug::IByteChunk without;
        without.PutBytes(chunk.GetData(), start);
        state.strings.clear();
        state.write(without);
        chunk = std::move(without);
    }
    return true;
}

int ZorvaneProcessor::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
    if (startPos < 0 || startPos > chunk.Size())
        return -1;
    std::string problem;
    const auto state = zorvane::SavedState::read(chunk, startPos, NParams(), problem);
    if (state && !state->product.empty() && state->product != productOf(GetConfig()))
    {
        zorvane::LogInfo() << "Saved state refused, nothing changed: it was saved by another "
                           << "product (plug-in ID \"" << state->product << "\")";
        return -1;
    }
    if (!engine.setUp)
    {
        // A chunk that ends as ours but does not read is damaged; anything else may be a
        // product's that this broken CSD cannot tell, and is kept unread as it came.
        if (!state && endsWithTail(chunk, startPos))
        {
            zorvane::LogInfo() << "Saved state refused, nothing changed: " << problem;
            return -1;
        }
        // A later save hands the chunk back as it came, so the project loses nothing while
        // the CSD is broken; the host's parameters take its values meanwhile.
        heldState.emplace();
        heldState->PutBytes(chunk.GetData() + startPos, chunk.Size() - startPos);
        if (state)
        {
            if (state->hasTail)
                restoreByChannel(*state);
            else
                for (int i = 0; i < NParams(); ++i)
                    GetParam(i)->Set(state->values[static_cast<size_t>(i)]);
            ParamsRestored();
            zorvane::LogInfo() << "Saved state kept for the next save, its parameter values "
                               << "taken: the Csound file could not be compiled";
        }
        else
            zorvane::LogInfo() << "Saved state kept unread: the Csound file could not be compiled";
        return chunk.Size();
    }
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
    // Without Csound the parameters' keys are their channels (keyParametersByChannel).
    std::map<std::string, std::vector<int>> byChannel;
    const int count = engine.setUp ? engine.parameterCount : NParams();
    for (int i = count - 1; i >= 0; --i)
        byChannel[engine.setUp ? engine.parameterChannels[static_cast<size_t>(i)].channel
                               : GetParamKey(i)]
            .push_back(i);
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
    for (const auto& entry : state.strings)
    {
        const std::string& channel = entry.first;
        // A preset names the product's own files from its folder ("./samples/a.wav"), wherever
        // the product is installed.
        const std::string text =
            zorvane::presetPath(entry.second, std::filesystem::path(engine.csdFile).parent_path());
        if (channel == kReservedChannel || !engine.setStringChannel(channel, text))
            continue;
        engine.widgetIndex().forEachExact(
            engine.widgets, channel,
            [&](uint32_t position)
            {
                if (!engine.widgets[position].contains("value"))
                    return;
                auto& widget = engine.widgets.edit(position);
                widget["value"] = text;
                changed = true;
                if (interfaceLoaded)
                    sendScript(engine.getWidgetUpdateScript(
                        channel, zorvane::Engine::serialiseWidget(widget)));
            });
    }
    if (changed)
        engine.publishWidgetSnapshot();
}
