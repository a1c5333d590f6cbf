#pragma once
// The widget list: each widget an immutable record, held in chunks of records. Lists share
// their records: the instances of one product share the list the product was parsed into
// (ParsedProduct), and an instance shares its list with the snapshots it publishes for the
// audio thread. Reading never copies. A widget is changed through edit, which first gives the
// list a record of its own when anything else holds the one there: the change shows in this
// list only, and a snapshot already published keeps what it was given.
//
// The chunks hang in a tree of branches of chunkSize each, so that sharing a list is sharing
// its root, and a change copies the changed record's chunk and the few branches above it:
// publishing after one change costs the same for ten widgets and ten thousand.
#include <array>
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
    // Small, since a change copies a chunk and a branch per level above it: at 16, a list of
    // ten thousand widgets is four levels deep, and a change copies four nodes of 16 pointers.
    static constexpr unsigned chunkBits = 4;
    static constexpr size_t chunkSize = size_t{1} << chunkBits;
    struct Chunk
    {
        std::array<Record, chunkSize> records;
    };

    // The records as one immutable value: what a snapshot publishes, sharing the root alone.
    // Reading walks the branches without locking, allocating or counting references, so the
    // audio thread may read a tree that the main side keeps alive for it.
    class Tree
    {
    public:
        size_t size() const { return count; }
        const Record& record(size_t position) const
        {
            return chunk(position).records[position & mask];
        }
        const nlohmann::json& operator[](size_t position) const { return *record(position); }
        const nlohmann::json& at(size_t position) const { return *record(position); }
        // The chunk that holds the widget at position.
        const Chunk& chunk(size_t position) const
        {
            const void* node = root.get();
            for (unsigned level = levels; level > 0; --level)
                node = static_cast<const Branch*>(node)
                           ->nodes[(position >> (level * chunkBits)) & mask]
                           .get();
            return *static_cast<const Chunk*>(node);
        }
        // The same root is the same records: a tree that changed has a root of its own.
        friend bool operator==(const Tree&, const Tree&) = default;

    private:
        friend class WidgetList;
        static constexpr size_t mask = chunkSize - 1;
        // A branch at level one holds chunks, a higher one branches.
        struct Branch
        {
            std::array<std::shared_ptr<const void>, chunkSize> nodes;
        };
        std::shared_ptr<const void> root;
        unsigned levels = 0; // of branches above the chunks
        size_t count = 0;
    };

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

    size_t size() const { return records.size(); }
    bool empty() const { return records.size() == 0; }
    const nlohmann::json& operator[](size_t position) const { return records[position]; }
    // Throws std::out_of_range past the end.
    const nlohmann::json& at(size_t position) const;
    const nlohmann::json& front() const { return (*this)[0]; }
    const nlohmann::json& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Main side: the widget at position, to change in place. When its record, or a chunk or
    // branch on the way to it, is shared (with another list, a published snapshot, another
    // instance), the list takes a copy of its own first; the reference holds until the list is
    // changed again.
    nlohmann::json& edit(size_t position);
    void push_back(nlohmann::json widget);

    // What a snapshot publishes: the records as they are, shared.
    const Tree& tree() const { return records; }
    // The widget's record, for comparing identities.
    const Record& record(size_t position) const { return records.record(position); }

    // Widgets compare by value, records shared being equal without a look.
    friend bool operator==(const WidgetList& a, const WidgetList& b);

private:
    // The record's place, on a path of chunk and branches that only this list holds.
    Record& ownSlot(size_t position);

    Tree records;
    std::shared_ptr<const void> origin;
};

} // namespace zorvane
