#pragma once
// The widget list: each widget an immutable record, held in chunks of records. Lists share
// their records: the instances of one product share the list the product was parsed into
// (ParsedProduct), and an instance shares its list with the snapshots it publishes for the
// audio thread. Reading never copies. A widget is changed through edit, which first gives the
// list a record of its own when anything else holds the one there: the change shows in this
// list only, and a snapshot already published keeps what it was given.
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

class WidgetList
{
public:
    using Record = std::shared_ptr<const nlohmann::json>;
    using Chunk = std::vector<Record>;
    using Chunks = std::vector<std::shared_ptr<const Chunk>>;
    // A change copies the changed widget's chunk of record pointers, not the list's.
    static constexpr size_t chunkSize = 64;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = nlohmann::json;
        using difference_type = std::ptrdiff_t;
        using pointer = const nlohmann::json*;
        using reference = const nlohmann::json&;

        const_iterator() = default;
        const_iterator(const WidgetList* l, size_t p) : list(l), at(p) {}
        reference operator*() const { return (*list)[at]; }
        pointer operator->() const { return &(*list)[at]; }
        reference operator[](difference_type n) const
        {
            return (*list)[at + static_cast<size_t>(n)];
        }
        const_iterator& operator++()
        {
            ++at;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto before = *this;
            ++at;
            return before;
        }
        const_iterator& operator--()
        {
            --at;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto before = *this;
            --at;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            at += static_cast<size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            at -= static_cast<size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.at) - static_cast<difference_type>(b.at);
        }
        bool operator==(const const_iterator& other) const { return at == other.at; }
        auto operator<=>(const const_iterator& other) const { return at <=> other.at; }
        // The widget's position in its list.
        size_t position() const { return at; }

    private:
        const WidgetList* list = nullptr;
        size_t at = 0;
    };
    using iterator = const_iterator;
    using value_type = nlohmann::json;
    using size_type = size_t;

    WidgetList() = default;
    // Each widget into a record of its own. Implicit: a parsed list becomes the widget list.
    WidgetList(std::vector<nlohmann::json>&& widgets);
    explicit WidgetList(const std::vector<nlohmann::json>& widgets);
    // The records of shared, and parse, which the list keeps alive while it lives: the cache
    // of parsed products holds a parse weakly, so that instances made while one of its lists
    // lives get the same records.
    WidgetList(const WidgetList& shared, std::shared_ptr<const void> parse);

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const nlohmann::json& operator[](size_t position) const
    {
        return *(*chunkList[position / chunkSize])[position % chunkSize];
    }
    // Throws std::out_of_range past the end.
    const nlohmann::json& at(size_t position) const;
    const nlohmann::json& front() const { return (*this)[0]; }
    const nlohmann::json& back() const { return (*this)[count - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count}; }

    // Main side: the widget at position, to change in place. When its record or chunk is
    // shared (with another list, a published snapshot, another instance), the list takes a
    // copy of its own first; the reference holds until the list is changed again.
    nlohmann::json& edit(size_t position);
    void push_back(nlohmann::json widget);

    // What a snapshot publishes: the chunks as they are, shared.
    const Chunks& chunks() const { return chunkList; }
    // The widget's record, for comparing identities.
    const Record& record(size_t position) const
    {
        return (*chunkList[position / chunkSize])[position % chunkSize];
    }

    // Widgets compare by value, records shared being equal without a look.
    friend bool operator==(const WidgetList& a, const WidgetList& b);

private:
    Chunk& ownChunk(size_t number);

    Chunks chunkList;
    size_t count = 0;
    std::shared_ptr<const void> origin;
};

} // namespace zorvane
