#include "ZorvaneChannelIndex.h"

#include <algorithm>

namespace zorvane
{

ChannelIndex::ChannelIndex(const std::vector<nlohmann::json>& widgets) : count(widgets.size())
{
    positions.reserve(widgets.size()); // most channels are a widget's own
    std::string name;
    for (size_t position = 0; position < widgets.size(); ++position)
    {
        const auto& widget = widgets[position];
        if (!widget.is_object())
            continue;
        const auto channel = widget.find("channel");
        if (channel == widget.end() || !channel->is_string())
            continue;
        const auto& text = channel->get_ref<const std::string&>();
        name.clear();
        std::copy_if(text.begin(), text.end(), std::back_inserter(name),
                     [](char c) { return c != '"'; });
        positions[name].push_back(static_cast<uint32_t>(position));
    }
}

std::span<const uint32_t> ChannelIndex::find(std::string_view name) const
{
    const auto found = positions.find(name);
    if (found == positions.end())
        return {};
    return found->second;
}

} // namespace zorvane
