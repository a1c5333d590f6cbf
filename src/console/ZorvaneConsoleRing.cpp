#include "ZorvaneConsoleRing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"

namespace zorvane
{

ConsoleRing::ConsoleRing() : slots(static_cast<Slot*>(std::calloc(slotCount, sizeof(Slot))))
{
    static_assert(std::is_trivial_v<Slot>, "the slots are made by calloc");
    if (!slots)
        throw std::bad_alloc();
}

void ConsoleRing::FreeSlots::operator()(Slot* slot) const
{
    std::free(slot);
}

size_t ConsoleRing::sequence(size_t index, std::memory_order order) const
{
    return std::atomic_ref<size_t>(slots[index].sequenceLessIndex).load(order) + index;
}

void ConsoleRing::setSequence(size_t index, size_t turn, std::memory_order order)
{
    std::atomic_ref<size_t>(slots[index].sequenceLessIndex).store(turn - index, order);
}

bool ConsoleRing::push(std::string_view text, bool orchestra)
{
    if (text.empty())
        return true;
    const size_t pieces = (text.size() + slotText - 1) / slotText;
    auto drop = [&]
    {
        droppedLines.fetch_add(static_cast<long>(std::count(text.begin(), text.end(), '\n')),
                               std::memory_order_relaxed);
        return false;
    };
    if (pieces > slotCount)
        return drop();

    // Claims the message's slots in one step, so that its pieces stay together and a message
    // that does not fit leaves nothing behind. A slot is free for position p when its sequence
    // is p; only the claim of p moves writePosition past p, so free slots stay free until then.
    size_t position = writePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        bool free = true;
        for (size_t i = 0; i < pieces && free; ++i)
        {
            const size_t wanted = position + i;
            const size_t turn = sequence(wanted % slotCount, std::memory_order_acquire);
            const auto difference =
                static_cast<std::ptrdiff_t>(turn) - static_cast<std::ptrdiff_t>(wanted);
            if (difference < 0)
                return drop(); // the main side has not taken that slot yet: the ring is full
            free = difference == 0;
        }
        if (free && writePosition.compare_exchange_weak(position, position + pieces,
                                                        std::memory_order_relaxed))
            break;
        if (!free)
            position = writePosition.load(std::memory_order_relaxed); // claimed by another
    }
    for (size_t i = 0; i < pieces; ++i)
    {
        const size_t index = (position + i) % slotCount;
        Slot& slot = slots[index];
        const size_t length = std::min(text.size(), slotText);
        std::memcpy(slot.text, text.data(), length);
        slot.length = length;
        slot.orchestra = orchestra;
        setSequence(index, position + i + 1, std::memory_order_release);
        text.remove_prefix(length);
    }
    return true;
}

const ConsoleRing::Slot* ConsoleRing::front() const
{
    const size_t index = readPosition % slotCount;
    if (sequence(index, std::memory_order_acquire) != readPosition + 1)
        return nullptr;
    return &slots[index];
}

void ConsoleRing::pop()
{
    setSequence(readPosition % slotCount, readPosition + slotCount, std::memory_order_release);
    ++readPosition;
}

void ConsoleRing::messageCallback(CSOUND* csound, int attributes, const char* format,
                                  va_list arguments)
{
    auto* engine = CsoundLink::engineOf(csound);
    if (engine == nullptr || format == nullptr)
        return;
    char text[maxMessage];
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    if (written <= 0)
        return;
    // Csound marks what the orchestra prints; the rest of its console (banners, bookkeeping,
    // errors) carries no reliable mark of its own.
    engine->consoleRing.push(
        std::string_view(text, std::min(static_cast<size_t>(written), sizeof text - 1)),
        (attributes & CSOUNDMSG_TYPE_MASK) == CSOUNDMSG_ORCH);
}

} // namespace zorvane
