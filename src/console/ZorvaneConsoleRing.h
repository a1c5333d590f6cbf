#pragma once
// Csound's console text on its way from whichever thread Csound prints on (the audio thread
// above all) to the main side. Csound's own message buffer allocates and locks for every
// message; this ring is allocated once and pushing text neither allocates nor waits. A message
// that does not fit is dropped whole and its lines are counted: the log's count of dropped lines
// must include them, and half a message would join the next line.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>

struct CSOUND_;

namespace zorvane
{

class ConsoleRing
{
public:
    static constexpr size_t slotCount = 1024;
    static constexpr size_t slotText = 240;
    // A message is formatted into this much text at most; the rest is cut.
    static constexpr size_t maxMessage = 4096;

    ConsoleRing();
    ConsoleRing(const ConsoleRing&) = delete;
    ConsoleRing& operator=(const ConsoleRing&) = delete;

    // Any thread, several at once: queues text in pieces of at most slotText characters, all
    // of them or, when they do not all fit, none. False when it did not fit. orchestra: the
    // text is the orchestra's own printing (prints, printks, ...), not Csound's.
    bool push(std::string_view text, bool orchestra = false);
    // Main side, one thread at a time: calls f(piece), or f(piece, orchestra), for each queued
    // piece, in order.
    template <class F> void take(F&& f)
    {
        while (const Slot* slot = front())
        {
            const std::string_view piece(slot->text, slot->length);
            if constexpr (std::is_invocable_v<F&, std::string_view, bool>)
                f(piece, slot->orchestra);
            else
                f(piece);
            pop();
        }
    }
    // Main side: the lines of the text dropped since the last call, each line end counted as
    // one line (a dropped piece of a line makes no line of its own).
    long takeDroppedLines() { return droppedLines.exchange(0, std::memory_order_relaxed); }

    // Csound's message callback for an instance whose host data is an Engine.
    static void messageCallback(CSOUND_* csound, int attributes, const char* format,
                                va_list arguments);

private:
    // A bounded queue for many producers: a slot's sequence number says whose turn it is. The
    // number is kept less the slot's index, so that zeroed memory is a ring whose every slot
    // is free for its first position: the slots (a quarter of a megabyte) are not written
    // when an instance is made, and their pages are not taken before the console uses them.
    struct Slot
    {
        alignas(std::atomic_ref<size_t>::required_alignment) size_t sequenceLessIndex;
        size_t length;
        bool orchestra;
        char text[slotText];
    };
    struct FreeSlots
    {
        void operator()(Slot* slot) const;
    };

    size_t sequence(size_t index, std::memory_order order) const;
    void setSequence(size_t index, size_t turn, std::memory_order order);
    const Slot* front() const;
    void pop();

    std::unique_ptr<Slot[], FreeSlots> slots;
    alignas(64) std::atomic<size_t> writePosition{0};
    alignas(64) size_t readPosition = 0;
    std::atomic<long> droppedLines{0};
};

} // namespace zorvane
