#pragma once
// An immutable version of the widget list that the main side publishes for the opcodes that
// read widgets on the audio thread. Readers never lock, wait, allocate or free: they pin the
// current version in a hazard slot. The main side frees a replaced version only once no slot
// pins it.
//
// A version holds the widget list's own tree of immutable records: the main side changes a
// widget by giving its list a copy of the record and of the path to it (WidgetList::edit), so
// publishing copies no widget, only the tree's root, and the records a version holds stay as
// they were.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "WidgetList.h"
#include "ZorvaneChannelIndex.h"

namespace zorvane
{

class WidgetSnapshot
{
public:
    using Record = WidgetList::Record;
    static constexpr size_t chunkSize = WidgetList::chunkSize;

    struct Version
    {
        WidgetList::Tree widgets;
        std::shared_ptr<const ChannelIndex> index;

        size_t size() const { return widgets.size(); }
        const nlohmann::json& at(size_t position) const { return widgets[position]; }
    };

    // The widgets of a version in list order.
    class Range
    {
    public:
        class Iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = nlohmann::json;
            using difference_type = std::ptrdiff_t;
            using pointer = const nlohmann::json*;
            using reference = const nlohmann::json&;

            Iterator() = default;
            Iterator(const Version* v, size_t p) : version(v), position(p) {}
            reference operator*() const { return version->at(position); }
            pointer operator->() const { return &version->at(position); }
            Iterator& operator++()
            {
                ++position;
                return *this;
            }
            Iterator operator++(int)
            {
                auto before = *this;
                ++position;
                return before;
            }
            bool operator==(const Iterator& other) const { return position == other.position; }

        private:
            const Version* version = nullptr;
            size_t position = 0;
        };

        explicit Range(const Version& v) : version(&v) {}
        Iterator begin() const { return {version, 0}; }
        Iterator end() const { return {version, version->size()}; }
        size_t size() const { return version->size(); }
        bool empty() const { return version->size() == 0; }
        const nlohmann::json& front() const { return version->at(0); }

    private:
        const Version* version;
    };

    // Keeps one version pinned while it lives; no widgets when nothing was published or every
    // slot is taken.
    class Reader
    {
    public:
        Reader(Reader&& other) noexcept;
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Reader& operator=(Reader&&) = delete;
        ~Reader();
        Range widgets() const { return Range(*version); }
        const nlohmann::json& at(size_t position) const { return version->at(position); }
        // Positions of the widgets whose channel, quotes skipped, is name.
        std::span<const uint32_t> withChannel(std::string_view name) const;
        // Calls f(position) for the widgets whose channel is exactly name.
        template <class F> void forEachWithExactChannel(std::string_view name, F&& f) const
        {
            if (version->index != nullptr)
                version->index->forEachExact(*version, name, f);
        }

    private:
        friend class WidgetSnapshot;
        Reader(std::atomic<const Version*>* pin, const Version* pinned) : slot(pin), version(pinned)
        {
        }
        std::atomic<const Version*>* slot;
        const Version* version;
    };

    WidgetSnapshot();
    ~WidgetSnapshot();
    WidgetSnapshot(const WidgetSnapshot&) = delete;
    WidgetSnapshot& operator=(const WidgetSnapshot&) = delete;

    // Main side only: one thread at a time (the host's main-side lock serialises the threads
    // that may run it). Shares the list's records; index is built from widgets when null.
    // Nothing new is published when the list holds the tree and index published last: a
    // change to a published tree gives the list a root of its own.
    void publish(const WidgetList& widgets, std::shared_ptr<const ChannelIndex> index = nullptr);
    // Main side only: frees replaced versions that no reader holds any more.
    void reclaim();
    size_t retiredCount() const { return retired.size(); }

    // Any thread; at most maxReaders readers at once.
    Reader read() const;

    static constexpr size_t maxReaders = 8;

private:
    void replace(const Version* fresh);

    std::atomic<const Version*> current{nullptr};
    mutable std::array<std::atomic<const Version*>, maxReaders> hazards{};
    std::vector<const Version*> retired;
};

} // namespace zorvane
