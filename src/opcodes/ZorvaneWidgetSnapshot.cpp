#include "ZorvaneWidgetSnapshot.h"

#include <algorithm>

#include "Zorvane.h"

namespace zorvane
{

namespace
{
// Marks a claimed slot that pins nothing; never freed.
const WidgetSnapshot::Widgets noWidgets;
} // namespace

WidgetSnapshot::Reader::Reader(Reader&& other) noexcept : slot(other.slot), copy(other.copy)
{
    other.slot = nullptr;
}

WidgetSnapshot::Reader::~Reader()
{
    if (slot != nullptr)
        slot->store(nullptr, std::memory_order_release);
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
    for (const auto* copy : retired)
        delete copy;
}

void WidgetSnapshot::publish(const Widgets& widgets)
{
    const auto* fresh = new Widgets(widgets);
    if (const auto* old = current.exchange(fresh))
        retired.push_back(old);
    reclaim();
}

void WidgetSnapshot::reclaim()
{
    auto pinned = [this](const Widgets* copy)
    {
        return std::any_of(hazards.begin(), hazards.end(),
                           [copy](const auto& hazard) { return hazard.load() == copy; });
    };
    auto kept = std::remove_if(retired.begin(), retired.end(),
                               [&](const Widgets* copy)
                               {
                                   if (pinned(copy))
                                       return false;
                                   delete copy;
                                   return true;
                               });
    retired.erase(kept, retired.end());
}

WidgetSnapshot::Reader WidgetSnapshot::read() const
{
    for (auto& hazard : hazards)
    {
        const Widgets* expected = nullptr;
        if (!hazard.compare_exchange_strong(expected, &noWidgets))
            continue;
        // Pin, then confirm the copy is still current: once confirmed, publish() sees the pin
        // before it can consider the copy for freeing.
        const Widgets* copy = current.load();
        for (;;)
        {
            hazard.store(copy != nullptr ? copy : &noWidgets);
            const Widgets* again = current.load();
            if (again == copy)
                break;
            copy = again;
        }
        return Reader(&hazard, copy != nullptr ? copy : &noWidgets);
    }
    return Reader(nullptr, &noWidgets);
}

void Engine::publishWidgetSnapshot()
{
    widgetSnapshot.publish(widgets);
}

} // namespace zorvane
