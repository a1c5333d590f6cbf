#include "ZorvaneConsoleRing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"

namespace zorvane
{

ConsoleRing::ConsoleRing() : slots(std::make_unique<std::array<Slot, slotCount>>())
{
    for (size_t i = 0; i < slotCount; ++i)
        (*slots)[i].sequence.store(i, std::memory_order_relaxed);
}

bool ConsoleRing::push(std::string_view text)
{
    while (!text.empty())
    {
        size_t position = writePosition.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;)
        {
            slot = &(*slots)[position % slotCount];
            const size_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto difference =
                static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak(position, position + 1,
                                                        std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            else
                position = writePosition.load(std::memory_order_relaxed);
        }
        const size_t length = std::min(text.size(), slotText);
        std::memcpy(slot->text, text.data(), length);
        slot->length = length;
        slot->sequence.store(position + 1, std::memory_order_release);
        text.remove_prefix(length);
    }
    return true;
}

const ConsoleRing::Slot* ConsoleRing::front() const
{
    const Slot& slot = (*slots)[readPosition % slotCount];
    if (slot.sequence.load(std::memory_order_acquire) != readPosition + 1)
        return nullptr;
    return &slot;
}

void ConsoleRing::pop()
{
    Slot& slot = (*slots)[readPosition % slotCount];
    slot.sequence.store(readPosition + slotCount, std::memory_order_release);
    ++readPosition;
}

void ConsoleRing::messageCallback(CSOUND* csound, int, const char* format, va_list arguments)
{
    auto* engine = static_cast<Engine*>(csoundGetHostData(csound));
    if (engine == nullptr || format == nullptr)
        return;
    char text[maxMessage];
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    if (written <= 0)
        return;
    engine->consoleRing.push(
        std::string_view(text, std::min(static_cast<size_t>(written), sizeof text - 1)));
}

} // namespace zorvane
