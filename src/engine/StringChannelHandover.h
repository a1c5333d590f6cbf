#pragma once
// Text for Csound's string channels, set on the main side and put in place by the audio thread
// between control periods, as parameter values reach their channels. Setting a string channel
// from the main side while the orchestra reads it races with the read inside Csound; here the
// main side copies the text into Csound's memory and the audio thread only swaps it into the
// channel. Reading a channel back (what the orchestra wrote into it) goes through the audio
// thread the same way.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <readerwriterqueue/readerwriterqueue.h>

struct CSOUND_;

namespace zorvane
{

class StringChannelHandover
{
public:
    // Items on their way to the audio thread and back at once; more wait on the main side.
    static constexpr size_t capacity = 64;

    StringChannelHandover();
    ~StringChannelHandover();
    StringChannelHandover(const StringChannelHandover&) = delete;
    StringChannelHandover& operator=(const StringChannelHandover&) = delete;

    // Main side: text is to reach the channel at the audio thread's next control period; a
    // later offer for the same channel replaces one not yet taken.
    void offer(CSOUND_* csound, const std::string& channel, const std::string& text);
    // Main side, while no audio call can be inside Csound: sets the channel at once,
    // replacing whatever was offered for it.
    void setNow(CSOUND_* csound, const std::string& channel, const std::string& text);
    // Main side: a text offered for the channel has not reached Csound yet.
    bool pending(const std::string& channel) const;

    // Main side: the channel's text as the orchestra sees it, read by the audio thread; waits
    // at most limit for its answer. Nothing when there is no answer in time, when the text is
    // longer than maxBytes, or when the channel was never set through this object.
    std::optional<std::string> readBack(CSOUND_* csound, const std::string& channel,
                                        size_t maxBytes, std::chrono::milliseconds limit);

    // Audio thread, outside csoundPerformKsmps: puts every waiting text in place and answers
    // the waiting reads. Never waits; allocates only when a channel does not exist yet (once
    // per channel, in Csound).
    void install(CSOUND_* csound)
    {
        // The audio thread alone writes the count: a plain increment, no clock read.
        audioCalls.store(audioCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (waiting.load(std::memory_order_acquire) != 0)
            installWaiting(csound);
    }
    // Main side: the audio thread installed within the last `within`, as far as the main side
    // has seen: it notes when it finds the audio thread's count moved (at every reclaim, that
    // is at every pump tick, and here).
    bool audioRanWithin(std::chrono::milliseconds within) const
    {
        const int64_t at = observeAudio();
        return at != 0 && now() - at < within.count();
    }

    // Main side: frees what install() replaced and sends what waited for room.
    void reclaim(CSOUND_* csound);

    // Main side, while no audio thread runs: Csound was replaced or destroyed (it freed its
    // own memory); forgets everything on its way and every channel it knew.
    void clear();

private:
    struct Slot;
    struct Item;
    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    Slot& slotOf(const std::string& channel);
    void send(CSOUND_* csound, Item* item);
    void release(CSOUND_* csound, Item* item);
    void installWaiting(CSOUND_* csound);
    // When the main side last found the audio thread's count moved (0: never since clear).
    int64_t observeAudio() const;

    std::map<std::string, Slot*> slots; // main side; the audio thread reaches a slot by item
    moodycamel::ReaderWriterQueue<Item*> pendingItems;
    moodycamel::ReaderWriterQueue<Item*> returned;
    std::atomic<size_t> waiting{0};
    std::atomic<uint64_t> audioCalls{0};
    mutable std::atomic<uint64_t> audioCallsSeen{0};
    mutable std::atomic<int64_t> audioSeenAt{0};
    size_t outstanding = 0;
};

} // namespace zorvane
