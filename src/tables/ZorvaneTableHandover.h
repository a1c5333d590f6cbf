#pragma once
// Function tables made on the main side and put in place by the audio thread between control
// periods. Making a table through Csound's compiler holds the lock that every control period
// takes, and filling a table in place races with the instruments reading it; here the main
// side fills the new points in Csound's memory and the audio thread only points the table's
// header at them. The header stays where it is, so instruments holding it see the new points.
#include <atomic>
#include <cstddef>
#include <vector>

#include <readerwriterqueue/readerwriterqueue.h>

struct CSOUND_;

namespace zorvane
{

class TableHandover
{
public:
    static constexpr size_t capacity = 16;

    TableHandover();
    ~TableHandover();
    TableHandover(const TableHandover&) = delete;
    TableHandover& operator=(const TableHandover&) = delete;

    // Main side: builds table number from values (one guard point added) and queues it for
    // the audio thread. False when the number or length is one Csound refuses, or when
    // capacity tables are still on their way.
    bool offer(CSOUND_* csound, int number, const std::vector<double>& values);

    // Audio thread, outside csoundPerformKsmps: puts every queued table in place. Never
    // waits; allocates only a table number Csound has no table for yet (its header, once).
    void install(CSOUND_* csound)
    {
        // Inline: the usual answer, nothing waiting, costs one load and no call.
        if (waiting.load(std::memory_order_acquire) != 0)
            installWaiting(csound);
    }

    // Main side: frees the points that install() replaced and the tables Csound refused;
    // returns how many were refused since the last call.
    int reclaim(CSOUND_* csound);

    // Main side, while no audio thread runs and before the instance is destroyed: forgets
    // everything on its way (Csound frees its own memory with the instance).
    void clear();

    // Main side: tables offered but not yet reclaimed.
    size_t inFlight() const { return outstanding; }

private:
    struct Prepared;
    static void release(CSOUND_* csound, Prepared* table);
    void installWaiting(CSOUND_* csound);

    // Both ways the same objects: what comes back says what it replaced.
    moodycamel::ReaderWriterQueue<Prepared*> pending;
    moodycamel::ReaderWriterQueue<Prepared*> returned;
    // Tables offered and not yet taken by install(): one load tells the audio thread, at
    // every control period, that there is nothing to do.
    std::atomic<size_t> waiting{0};
    size_t outstanding = 0;
};

} // namespace zorvane
