/*
 * Merges the changes of one pump call into one entry per channel, then turns the entries into a
 * script for the page. value() and widget() only mark what is due; seal() reads the widget list
 * and appends the messages, and take() seals and hands the script over.
 */
#include "PageUpdates.h"

#include <cmath>
#include <utility>

#include "Zorvane.h"

namespace zorvane
{

PageUpdates::Pending& PageUpdates::entryFor(const std::string& channel)
{
    // The size is read before the push, so it is the new entry's index; a known channel keeps its
    // old one. The returned reference holds only until the next entry is added.
    const auto [found, added] = byChannel.try_emplace(channel, pending.size());
    if (added)
        pending.push_back(Pending{channel});
    return pending[found->second];
}

void PageUpdates::value(const std::string& channel, float value)
{
    Pending& entry = entryFor(channel);
    entry.hasValue = true;
    entry.value = value;
}

void PageUpdates::widget(const std::string& channel)
{
    Pending& entry = entryFor(channel);
    entry.whole = true;
    entry.hasValue = false;
}

void PageUpdates::seal(Engine& engine)
{
    const auto& widgets = std::as_const(engine.widgets);
    for (const Pending& entry : pending)
    {
        // After widget(), a value of 0.5 travels inside the state and needs no message of its own,
        // while a NaN is sent after the state.
        bool stateSent = false;
        if (entry.whole)
        {
            const auto positions = engine.widgetsWithChannel(entry.channel);
            if (!positions.empty())
            {
                script += Engine::getWidgetUpdateScript(
                    entry.channel, Engine::serialiseWidget(widgets[positions.front()]));
                stateSent = true;
            }
        }
        // A value message is also what a page gets for a channel it has no widget of yet: it
        // keeps the value for the widget's state to come.
        if (entry.hasValue && (!stateSent || !std::isfinite(entry.value)))
            script += Engine::getWidgetUpdateScript(entry.channel, entry.value);
    }
    // The script stays, so messages from several seals in one call follow each other in order
    // until take() empties it.
    pending.clear();
    byChannel.clear();
}

std::string PageUpdates::take(Engine& engine)
{
    seal(engine);
    return std::exchange(script, std::string());
}

} // namespace zorvane
