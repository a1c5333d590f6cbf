/*
 * Hands immutable versions of the widget list from the main side to readers that take no lock.
 * publish() swaps in a version and retires the one before; read() pins the current version in a
 * hazard slot, which the Reader clears when it is destroyed; reclaim() deletes retired versions
 * that no slot holds. The Engine methods keep the channel index in step with the list and publish
 * both together.
 */
#include "ZorvaneWidgetSnapshot.h"

#include <algorithm>

#include "Zorvane.h"

namespace zorvane
{

namespace
{
// Marks a claimed slot that pins nothing; never freed.
const WidgetSnapshot::Version noWidgets;
} // namespace

WidgetSnapshot::Reader::Reader(Reader&& other) noexcept : slot(other.slot), version(other.version)
{
    // A slot has one owner: left set here, the moved-from reader would clear the pin this one
    // still relies on.
    other.slot = nullptr;
}

WidgetSnapshot::Reader::~Reader()
{
    if (slot != nullptr)
        slot->store(nullptr, std::memory_order_release);
}

std::span<const uint32_t> WidgetSnapshot::Reader::withChannel(std::string_view name) const
{
    if (version->index == nullptr)
        return {};
    return version->index->find(name);
}

WidgetSnapshot::WidgetSnapshot()
{
    for (auto& hazard : hazards)
        hazard.store(nullptr);
}

WidgetSnapshot::~WidgetSnapshot()
{
    // Readers run inside Csound, which is gone before the engine's members.
    delete current.load();
    for (const auto* version : retired)
        delete version;
}

void WidgetSnapshot::publish(const WidgetList& widgets, std::shared_ptr<const ChannelIndex> index)
{
    if (index == nullptr)
        index = std::make_shared<const ChannelIndex>(widgets);
    const Version* before = current.load();
    // An index built just above has an address of its own, so this shortcut is taken only when the
    // caller passes the index published last.
    if (before != nullptr && before->index == index && before->widgets == widgets.tree())
    {
        reclaim();
        return;
    }
    replace(new Version{widgets.tree(), std::move(index)});
}

void WidgetSnapshot::replace(const Version* fresh)
{
    // The swap comes before the hazard scan: a reader whose confirming load still saw the old
    // version had stored its pin by then, so the scan finds it.
    if (const auto* old = current.exchange(fresh))
        retired.push_back(old);
    reclaim();
}

void WidgetSnapshot::reclaim()
{
    auto pinned = [this](const Version* version)
    {
        return std::any_of(hazards.begin(), hazards.end(),
                           [version](const auto& hazard) { return hazard.load() == version; });
    };
    auto kept = std::remove_if(retired.begin(), retired.end(),
                               [&](const Version* version)
                               {
                                   if (pinned(version))
                                       return false;
                                   delete version;
                                   return true;
                               });
    retired.erase(kept, retired.end());
}

WidgetSnapshot::Reader WidgetSnapshot::read() const
{
    for (auto& hazard : hazards)
    {
        // Reset for each slot, because a failed exchange overwrites it with the slot's content.
        const Version* expected = nullptr;
        if (!hazard.compare_exchange_strong(expected, &noWidgets))
            continue;
        // Pin, then confirm the version is still current: once confirmed, publish() sees the
        // pin before it can consider the version for freeing.
        const Version* version = current.load();
        for (;;)
        {
            // Storing null would mark the slot free for another reader, hence the placeholder.
            hazard.store(version != nullptr ? version : &noWidgets);
            const Version* again = current.load();
            if (again == version)
                break;
            version = again;
        }
        return Reader(&hazard, version != nullptr ? version : &noWidgets);
    }
    return Reader(nullptr, &noWidgets);
}

const ChannelIndex& Engine::widgetIndex()
{
    // Only a changed widget count is noticed here; a channel renamed in place keeps the count, so
    // indexWidgets() must be called for it.
    if (channelIndex == nullptr || channelIndex->widgetCount() != widgets.size())
        indexWidgets();
    return *channelIndex;
}

void Engine::publishWidgetSnapshot()
{
    widgetIndex();
    widgetSnapshot.publish(widgets, channelIndex);
}

void Engine::indexWidgets()
{
    channelIndex = std::make_shared<const ChannelIndex>(widgets);
}

} // namespace zorvane
