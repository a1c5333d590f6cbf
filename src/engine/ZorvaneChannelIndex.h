#pragma once
// The widget list's positions by channel, so that finding a channel's widgets costs the same
// for ten widgets and ten thousand. Built when the list changes shape (widgets added or
// removed, a channel renamed); immutable afterwards, so the audio thread may read it.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

class ChannelIndex
{
public:
    ChannelIndex() = default;
    // Widgets is a widget list or a vector of widgets.
    template <class Widgets> explicit ChannelIndex(const Widgets& widgets);

    // Positions, in list order, of the widgets whose "channel" text with its double-quote
    // characters skipped is name. Never allocates.
    std::span<const uint32_t> find(std::string_view name) const;

    // The same for an exact comparison of the channel text with name.
    template <class Widgets, class F>
    void forEachExact(const Widgets& widgets, std::string_view name, F&& f) const;

    size_t widgetCount() const { return count; }

private:
    // Indexes the widget at position; name is room for its channel without quotes.
    void add(uint32_t position, const nlohmann::json& widget, std::string& name);

    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, std::vector<uint32_t>, Hash, std::equal_to<>> positions;
    size_t count = 0;
};

template <class Widgets> ChannelIndex::ChannelIndex(const Widgets& widgets) : count(widgets.size())
{
    positions.reserve(widgets.size()); // most channels are a widget's own
    std::string name;
    for (size_t position = 0; position < widgets.size(); ++position)
        add(static_cast<uint32_t>(position), widgets[position], name);
}

// Widgets is anything with at(position) returning a widget's JSON. An exact match is one of
// the quote-free matches whose text has no quotes either; a name with quotes can only match
// exactly, so those are looked for among all widgets (no product names channels so).
template <class Widgets, class F>
void ChannelIndex::forEachExact(const Widgets& widgets, std::string_view name, F&& f) const
{
    auto exact = [&](const nlohmann::json& widget)
    {
        if (!widget.is_object())
            return false;
        const auto channel = widget.find("channel");
        return channel != widget.end() && channel->is_string() &&
               channel->template get_ref<const std::string&>() == name;
    };
    if (name.find('"') == std::string_view::npos)
    {
        for (const uint32_t position : find(name))
            if (exact(widgets.at(position)))
                f(position);
        return;
    }
    for (size_t position = 0; position < count; ++position)
        if (exact(widgets.at(position)))
            f(static_cast<uint32_t>(position));
}

} // namespace zorvane
