/*
 * Maps quote-free channel text to widget positions; the constructor calls add in ascending
 * position, which keeps each stored list in list order.
 */
#include "ZorvaneChannelIndex.h"

#include <algorithm>

namespace zorvane
{

void ChannelIndex::add(uint32_t position, const nlohmann::json& widget, std::string& name)
{
    if (!widget.is_object())
        return;
    const auto channel = widget.find("channel");
    if (channel == widget.end() || !channel->is_string())
        return;
    const auto& text = channel->get_ref<const std::string&>();
    name.clear();
    std::copy_if(text.begin(), text.end(), std::back_inserter(name),
                 [](char c) { return c != '"'; });
    positions[name].push_back(position);
}

std::span<const uint32_t> ChannelIndex::find(std::string_view name) const
{
    const auto found = positions.find(name);
    if (found == positions.end())
        return {};
    // The span views the map's own vector, so it must not outlive the index.
    return found->second;
}

} // namespace zorvane
