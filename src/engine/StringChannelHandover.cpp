/*
 * Passes string channel texts between a main side and the audio thread so that the audio side
 * neither allocates nor frees a text. offer copies a text into Csound's memory and queues it;
 * installWaiting swaps it into the channel and sends the item back; reclaim frees what came back
 * and sends texts held for want of room. readBack makes the same round trip to fetch a channel's
 * text. Numbers kept per channel let the newest text win. setNow skips the queue and needs audio
 * calls kept out of Csound, and clear must run before the instance changes, since channel pointers
 * are cached.
 */
#include "StringChannelHandover.h"

#include <cstring>
#include <thread>
#include <vector>

#include "ZorvaneCsoundCompat.h"

#include <csound/csdl.h>

namespace zorvane
{

// Items point to their slot, so each slot is allocated on its own and lives until clear.
struct StringChannelHandover::Slot
{
    std::string name;
    // The channel in the current Csound instance, once either side looked it up; written only
    // by the side that may use Csound at the time.
    STRINGDAT* channel = nullptr;
    int* lock = nullptr;
    // The newest text's number: the audio thread skips a text older than it.
    std::atomic<uint64_t> latest{0};
    // Counts the texts given for this channel; latest is the copy the audio thread compares with.
    uint64_t generation = 0; // main side
    size_t inFlight = 0;     // main side: set items not yet back
    // Main side: the newest text, not yet sent for want of room.
    std::optional<std::string> unsent;
};

// One message on its round trip. The main side creates and deletes it; from send until it comes
// back through returned, its result fields belong to the audio thread.
struct StringChannelHandover::Item
{
    enum class Kind
    {
        set,
        read
    };
    Kind kind = Kind::set;
    Slot* slot = nullptr;
    uint64_t generation = 0;
    // set: the text in Csound's memory; once in place the channel owns it. replaced is what the
    // channel held before, in Csound's memory too.
    char* text = nullptr;
    int size = 0;
    char* replaced = nullptr;
    // Tells release which of the two texts is left over and has to be freed.
    bool applied = false;
    // read: a buffer of the main side's, capacity bytes; the audio thread copies the text
    // (length bytes) when it fits.
    std::vector<char> buffer;
    size_t length = 0;
    bool found = false;
    bool fits = false;
};

namespace
{

// The channel's storage and lock; false when Csound has no string channel of the name and
// cannot make one (a control channel of that name exists).
bool lookUp(CSOUND* csound, const std::string& name, STRINGDAT*& channel, int*& lock)
{
    void* pointer = nullptr;
    if (csoundGetChannelPtr(csound, &pointer, name.c_str(),
                            CSOUND_STRING_CHANNEL | CSOUND_INPUT_CHANNEL) != CSOUND_SUCCESS ||
        pointer == nullptr)
        return false;
    channel = static_cast<STRINGDAT*>(pointer);
    lock = csoundGetChannelLock(csound, name.c_str());
    return true;
}

} // namespace

StringChannelHandover::StringChannelHandover() : pendingItems(capacity), returned(capacity) {}

StringChannelHandover::~StringChannelHandover()
{
    clear();
}

StringChannelHandover::Slot& StringChannelHandover::slotOf(const std::string& channel)
{
    auto found = slots.find(channel);
    if (found == slots.end())
    {
        auto* slot = new Slot;
        slot->name = channel;
        found = slots.emplace(channel, slot).first;
    }
    return *found->second;
}

void StringChannelHandover::send(CSOUND*, Item* item)
{
    pendingItems.enqueue(item);
    // Reading the item after it was queued is fine: the audio thread never deletes one.
    ++outstanding;
    if (item->kind == Item::Kind::set)
        ++item->slot->inFlight;
    waiting.fetch_add(1, std::memory_order_release);
}

void StringChannelHandover::offer(CSOUND* csound, const std::string& channel,
                                  const std::string& text)
{
    if (csound == nullptr)
        return;
    Slot& slot = slotOf(channel);
    // Numbered before the room check, so older queued texts go stale even if this one has to wait.
    // With text 4 queued and no room, the new text becomes 5 and is kept in unsent; the audio
    // thread skips 4, and reclaim later sends the kept text as 6.
    slot.latest.store(++slot.generation, std::memory_order_release);
    if (outstanding >= capacity)
    {
        slot.unsent = text;
        return;
    }
    // An older text still held back must not be sent after this one.
    slot.unsent.reset();
    auto* item = new Item;
    item->slot = &slot;
    item->generation = slot.generation;
    // Includes the closing NUL: "abc" takes 4 bytes.
    item->size = static_cast<int>(text.size() + 1);
    item->text = static_cast<char*>(csound->Malloc(csound, text.size() + 1));
    std::memcpy(item->text, text.c_str(), text.size() + 1);
    send(csound, item);
}

void StringChannelHandover::setNow(CSOUND* csound, const std::string& channel,
                                   const std::string& text)
{
    if (csound == nullptr)
        return;
    Slot& slot = slotOf(channel);
    // Makes texts still in the queue stale, so installWaiting cannot put an older one over this
    // one.
    slot.latest.store(++slot.generation, std::memory_order_release);
    slot.unsent.reset();
    csoundSetStringChannel(csound, channel.c_str(), text.c_str());
    if (slot.channel == nullptr)
        lookUp(csound, channel, slot.channel, slot.lock);
}

// Stays true after the audio thread has installed a text, until the main side takes the item back
// in reclaim or readBack.
bool StringChannelHandover::pending(const std::string& channel) const
{
    const auto found = slots.find(channel);
    return found != slots.end() && (found->second->inFlight > 0 || found->second->unsent);
}

// Audio side. Each item goes back whatever happened to it: if the channel cannot be looked up, a
// set stays unapplied and a read stays not found.
void StringChannelHandover::installWaiting(CSOUND* csound)
{
    Item* item = nullptr;
    while (pendingItems.try_dequeue(item))
    {
        waiting.fetch_sub(1, std::memory_order_relaxed);
        Slot& slot = *item->slot;
        if (csound != nullptr && slot.channel == nullptr)
            lookUp(csound, slot.name, slot.channel, slot.lock);
        if (item->kind == Item::Kind::set)
        {
            if (slot.channel != nullptr &&
                item->generation == slot.latest.load(std::memory_order_acquire))
            {
                if (slot.lock != nullptr)
                    csoundSpinLock(slot.lock);
                // Only pointers and a size change under the lock; the old text travels back to be
                // freed on the main side.
                item->replaced = slot.channel->data;
                slot.channel->data = item->text;
                slot.channel->size = item->size;
                if (slot.lock != nullptr)
                    csoundSpinUnLock(slot.lock);
                item->applied = true;
            }
        }
        else if (slot.channel != nullptr)
        {
            if (slot.lock != nullptr)
                csoundSpinLock(slot.lock);
            const char* text = slot.channel->data;
            const size_t size =
                slot.channel->size > 0 ? static_cast<size_t>(slot.channel->size) : 0;
            // The search stops at the channel's size even without a NUL. A text of 12 bytes for a
            // buffer of 10 gives fits = false and copies nothing.
            item->length = text != nullptr ? strnlen(text, size) : 0;
            item->fits = item->length <= item->buffer.size();
            if (item->fits && item->length > 0)
                std::memcpy(item->buffer.data(), text, item->length);
            if (slot.lock != nullptr)
                csoundSpinUnLock(slot.lock);
            item->found = true;
        }
        // Never full: at most capacity items are outstanding.
        returned.try_enqueue(item);
    }
}

void StringChannelHandover::release(CSOUND* csound, Item* item)
{
    if (item->kind == Item::Kind::set)
    {
        --item->slot->inFlight;
        // An applied text now belongs to the channel, so the one it replaced is freed; a skipped
        // text is freed itself.
        if (csound != nullptr)
            csound->Free(csound, item->applied ? item->replaced : item->text);
    }
    delete item;
}

// The time moves only when the call count differs from the last look, so it tells when a new audio
// call was noticed, not when it ran.
int64_t StringChannelHandover::observeAudio() const
{
    const uint64_t calls = audioCalls.load(std::memory_order_relaxed);
    if (audioCallsSeen.exchange(calls, std::memory_order_relaxed) != calls)
        audioSeenAt.store(now(), std::memory_order_relaxed);
    return audioSeenAt.load(std::memory_order_relaxed);
}

void StringChannelHandover::reclaim(CSOUND* csound)
{
    observeAudio();
    Item* item = nullptr;
    while (returned.try_dequeue(item))
    {
        --outstanding;
        release(csound, item);
    }
    for (auto& [name, slot] : slots)
    {
        // Texts still held back wait for a later reclaim.
        if (outstanding >= capacity)
            break;
        if (slot->unsent)
        {
            // Moved out first: offer takes the text by reference and resets unsent before copying
            // it. The slot already exists, so offer inserts nothing into the map being walked.
            const std::string text = std::move(*slot->unsent);
            offer(csound, name, text);
        }
    }
}

// Blocks the main side, polling every millisecond. An empty result means the text is not known: no
// instance or slot, no room, no such string channel, a text over maxBytes, or the time limit
// passed.
std::optional<std::string> StringChannelHandover::readBack(CSOUND* csound,
                                                           const std::string& channel,
                                                           size_t maxBytes,
                                                           std::chrono::milliseconds limit)
{
    if (csound == nullptr || slots.find(channel) == slots.end())
        return std::nullopt;
    // Takes back finished items first, which may free room for the request.
    reclaim(csound);
    if (outstanding >= capacity)
        return std::nullopt;
    auto* request = new Item;
    request->kind = Item::Kind::read;
    request->slot = &slotOf(channel);
    request->buffer.resize(maxBytes);
    send(csound, request);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        Item* item = nullptr;
        while (returned.try_dequeue(item))
        {
            --outstanding;
            // Items sent earlier may come back first; they are released here just as reclaim
            // would.
            if (item != request)
            {
                release(csound, item);
                continue;
            }
            std::optional<std::string> text;
            if (item->found && item->fits)
                text.emplace(item->buffer.data(), item->length);
            delete item;
            return text;
        }
        // The request comes back later and is freed with the others.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Deletes items and slots outright, so no audio call may be in installWaiting meanwhile.
void StringChannelHandover::clear()
{
    Item* item = nullptr;
    while (pendingItems.try_dequeue(item) || returned.try_dequeue(item))
        delete item;
    outstanding = 0;
    waiting.store(0, std::memory_order_relaxed);
    // Calls counted so far are marked as seen, so that they do not pass for new audio activity at
    // the next look.
    audioCallsSeen.store(audioCalls.load(std::memory_order_relaxed), std::memory_order_relaxed);
    audioSeenAt.store(0, std::memory_order_relaxed);
    for (auto& entry : slots)
        delete entry.second;
    slots.clear();
}

} // namespace zorvane
