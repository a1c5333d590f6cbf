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

// Records and nodes are made as objects that can change, held as constant ones: a list that
// holds one alone may change it (edit) without undefined behaviour.
template <class T> T& changeable(const std::shared_ptr<const T>& held)
{
    return const_cast<T&>(*held);
}

// The node held as T, this list's own: made when there is none yet, copied when shared.
template <class T> T& own(std::shared_ptr<const void>& held)
{
    if (held == nullptr)
        held = std::make_shared<T>();
    else if (!heldHereAlone(held))
        held = std::make_shared<T>(*static_cast<const T*>(held.get()));
    return const_cast<T&>(*static_cast<const T*>(held.get()));
}
} // namespace

WidgetList::WidgetList(std::vector<nlohmann::json>&& widgets)
{
    for (auto& widget : widgets)
        push_back(std::move(widget));
}

WidgetList::WidgetList(const std::vector<nlohmann::json>& widgets)
    : WidgetList(std::vector<nlohmann::json>(widgets))
{
}

WidgetList::WidgetList(const WidgetList& shared, std::shared_ptr<const void> parse)
    : records(shared.records), origin(std::move(parse))
{
}

const nlohmann::json& WidgetList::at(size_t position) const
{
    if (position >= size())
        throw std::out_of_range("widget " + std::to_string(position) + " of " +
                                std::to_string(size()));
    return (*this)[position];
}

WidgetList::Record& WidgetList::ownSlot(size_t position)
{
    // Top down: a node copied makes its nodes shared, so the whole path below is copied too.
    auto* held = &records.root;
    for (unsigned level = records.levels; level > 0; --level)
        held = &own<Tree::Branch>(*held).nodes[(position >> (level * chunkBits)) & Tree::mask];
    return own<Chunk>(*held).records[position & Tree::mask];
}

nlohmann::json& WidgetList::edit(size_t position)
{
    Record& held = ownSlot(position);
    if (!heldHereAlone(held))
        held = std::make_shared<nlohmann::json>(*held);
    return changeable(held);
}

void WidgetList::push_back(nlohmann::json widget)
{
    // A full tree goes one level down, under a new root.
    if (records.root != nullptr && records.count == chunkSize << (records.levels * chunkBits))
    {
        auto root = std::make_shared<Tree::Branch>();
        root->nodes[0] = std::move(records.root);
        records.root = std::move(root);
        ++records.levels;
    }
    ownSlot(records.count) = std::make_shared<nlohmann::json>(std::move(widget));
    ++records.count;
}

bool operator==(const WidgetList& a, const WidgetList& b)
{
    if (a.records == b.records)
        return true;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a.record(i) != b.record(i) && a[i] != b[i])
            return false;
    return true;
}

} // namespace zorvane
