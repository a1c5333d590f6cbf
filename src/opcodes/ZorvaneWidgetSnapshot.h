#pragma once
// An immutable copy of the widget list that the main side publishes for the opcodes that
// read widgets on the audio thread. Readers never lock, wait, allocate or free: they pin the
// current copy in a hazard slot. The main side frees a replaced copy only once no slot pins
// it.
#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

class WidgetSnapshot
{
public:
    using Widgets = std::vector<nlohmann::json>;

    // Keeps one copy pinned while it lives; empty widgets when nothing was published or every
    // slot is taken.
    class Reader
    {
    public:
        Reader(Reader&& other) noexcept;
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Reader& operator=(Reader&&) = delete;
        ~Reader();
        const Widgets& widgets() const { return *copy; }

    private:
        friend class WidgetSnapshot;
        Reader(std::atomic<const Widgets*>* pin, const Widgets* pinned) : slot(pin), copy(pinned) {}
        std::atomic<const Widgets*>* slot;
        const Widgets* copy;
    };

    WidgetSnapshot();
    ~WidgetSnapshot();
    WidgetSnapshot(const WidgetSnapshot&) = delete;
    WidgetSnapshot& operator=(const WidgetSnapshot&) = delete;

    // Main side only: one thread at a time (the host's main-side lock serialises the threads
    // that may run it).
    void publish(const Widgets& widgets);
    // Main side only: frees replaced copies that no reader holds any more.
    void reclaim();
    size_t retiredCount() const { return retired.size(); }

    // Any thread; at most maxReaders readers at once.
    Reader read() const;

    static constexpr size_t maxReaders = 8;

private:
    std::atomic<const Widgets*> current{nullptr};
    mutable std::array<std::atomic<const Widgets*>, maxReaders> hazards{};
    std::vector<const Widgets*> retired;
};

} // namespace zorvane
