#include "WidgetList.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

namespace zorvane
{

namespace
{
// Only this list holds it, so it may change in place: nothing else can start to hold it
// meanwhile, since only the list's own thread copies from the list. The holder that let go of
// it last may have been another instance on another thread; the fence orders its reads before
// the change.
template <class T> bool heldHereAlone(const std::shared_ptr<const T>& held)
{
    if (held.use_count() != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// Records and chunks are made as objects that can change, held as constant ones: a list that
// holds one alone may change it (edit) without undefined behaviour.
template <class T> T& changeable(const std::shared_ptr<const T>& held)
{
    return const_cast<T&>(*held);
}
} // namespace

WidgetList::WidgetList(std::vector<nlohmann::json>&& widgets) : count(widgets.size())
{
    chunkList.reserve((count + chunkSize - 1) / chunkSize);
    for (size_t first = 0; first < count; first += chunkSize)
    {
        auto chunk = std::make_shared<Chunk>();
        const size_t last = std::min(count, first + chunkSize);
        chunk->reserve(chunkSize);
        for (size_t i = first; i < last; ++i)
            chunk->push_back(std::make_shared<nlohmann::json>(std::move(widgets[i])));
        chunkList.push_back(std::move(chunk));
    }
}

WidgetList::WidgetList(const std::vector<nlohmann::json>& widgets)
    : WidgetList(std::vector<nlohmann::json>(widgets))
{
}

WidgetList::WidgetList(const WidgetList& shared, std::shared_ptr<const void> parse)
    : chunkList(shared.chunkList), count(shared.count), origin(std::move(parse))
{
}

const nlohmann::json& WidgetList::at(size_t position) const
{
    if (position >= count)
        throw std::out_of_range("widget " + std::to_string(position) + " of " +
                                std::to_string(count));
    return (*this)[position];
}

WidgetList::Chunk& WidgetList::ownChunk(size_t number)
{
    auto& held = chunkList[number];
    if (!heldHereAlone(held))
        held = std::make_shared<Chunk>(*held);
    return changeable(held);
}

nlohmann::json& WidgetList::edit(size_t position)
{
    Record& held = ownChunk(position / chunkSize)[position % chunkSize];
    if (!heldHereAlone(held))
        held = std::make_shared<nlohmann::json>(*held);
    return changeable(held);
}

void WidgetList::push_back(nlohmann::json widget)
{
    if (count % chunkSize == 0)
    {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(chunkSize);
        chunkList.push_back(std::move(chunk));
    }
    ownChunk(count / chunkSize).push_back(std::make_shared<nlohmann::json>(std::move(widget)));
    ++count;
}

bool operator==(const WidgetList& a, const WidgetList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a.record(i) != b.record(i) && a[i] != b[i])
            return false;
    return true;
}

} // namespace zorvane
