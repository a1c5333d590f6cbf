/*
 * Publishes widget lists as immutable versions and frees each one after its last reader lets go.
 * The main side builds a version, swaps it into current, moves the old one to retired and deletes
 * the retired versions that no hazard slot names. read() claims a slot, pins the current version
 * there and hands both to a Reader, whose destructor empties the slot. The Engine methods record
 * what changed since the last publication and choose between a full and a partial copy.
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
    // The moved-from reader must not clear the slot, or the version would lose its pin while the
    // new reader still uses it.
    other.slot = nullptr;
}

WidgetSnapshot::Reader::~Reader()
{
    // Release order keeps this reader's last accesses ahead of the null that lets reclaim() delete
    // the version.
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

void WidgetSnapshot::publish(const Widgets& widgets, std::shared_ptr<const ChannelIndex> index)
{
    auto* fresh = new Version;
    fresh->size = widgets.size();
    fresh->index = index != nullptr ? std::move(index) : std::make_shared<ChannelIndex>(widgets);
    // Rounds up: 130 widgets need (130 + 63) / 64 = 3 chunks.
    fresh->chunks.reserve((widgets.size() + chunkSize - 1) / chunkSize);
    for (size_t first = 0; first < widgets.size(); first += chunkSize)
    {
        auto chunk = std::make_shared<Chunk>();
        const size_t last = std::min(widgets.size(), first + chunkSize);
        chunk->reserve(last - first);
        for (size_t i = first; i < last; ++i)
            chunk->push_back(std::make_shared<const nlohmann::json>(widgets[i]));
        fresh->chunks.push_back(std::move(chunk));
    }
    replace(fresh);
}

void WidgetSnapshot::publishChanged(const Widgets& widgets, std::span<const size_t> changed)
{
    const Version* before = current.load();
    if (before == nullptr || before->size != widgets.size())
    {
        publish(widgets);
        return;
    }
    // Copies only the chunk pointers, the index pointer and the size. The index is carried over as
    // it is, so a new one reaches readers only through publish().
    auto* fresh = new Version(*before);
    // Copy on write, one chunk at a time: a chunk is copied once however many of its widgets
    // changed, and a widget reported many times since the last publication is copied once.
    std::vector<size_t> positions(changed.begin(), changed.end());
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::shared_ptr<Chunk> editing;
    size_t editingNumber = 0;
    for (const size_t position : positions)
    {
        if (position >= widgets.size())
            continue;
        const size_t number = position / chunkSize;
        // Sorted positions keep a chunk's widgets adjacent, so remembering one chunk is enough:
        // for 3, 70 and 71, chunk 0 is copied, then chunk 1, and 71 reuses that copy.
        if (editing == nullptr || editingNumber != number)
        {
            editing = std::make_shared<Chunk>(*fresh->chunks[number]);
            fresh->chunks[number] = editing;
            editingNumber = number;
        }
        (*editing)[position % chunkSize] =
            std::make_shared<const nlohmann::json>(widgets[position]);
    }
    replace(fresh);
}

void WidgetSnapshot::replace(const Version* fresh)
{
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
    // The predicate deletes as it selects; the leftover pointers at the tail are erased below
    // without being followed.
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
        const Version* expected = nullptr;
        // Claims a free slot by swapping null for the marker, so two readers cannot take the same
        // one. The marker matches no retired version and so holds nothing back.
        if (!hazard.compare_exchange_strong(expected, &noWidgets))
            continue;
        // Pin, then confirm the version is still current: once confirmed, publish() sees the
        // pin before it can consider the version for freeing.
        const Version* version = current.load();
        for (;;)
        {
            // The pin must be stored before current is read again. If B replaces A between the
            // first load and this store, A may already be freed; the second load then returns B,
            // and the loop pins B before anything is dereferenced.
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
    if (channelIndex == nullptr || channelIndex->widgetCount() != widgets.size())
        indexWidgets();
    return *channelIndex;
}

void Engine::publishWidgetSnapshot()
{
    // Must come before the test below, since rebuilding the index sets wholeListChanged.
    widgetIndex();
    if (wholeListChanged)
        widgetSnapshot.publish(widgets, channelIndex);
    else
        widgetSnapshot.publishChanged(widgets, changedWidgets);
    wholeListChanged = false;
    changedWidgets.clear();
}

void Engine::indexWidgets()
{
    // Builds a new index instead of editing the old one, which published versions may still share
    // with readers.
    channelIndex = std::make_shared<const ChannelIndex>(widgets);
    wholeListChanged = true;
}

void Engine::widgetChanged(size_t position)
{
    changedWidgets.push_back(position);
}

} // namespace zorvane
