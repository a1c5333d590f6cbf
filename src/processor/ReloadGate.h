#pragma once
// Lets the main side replace what the audio side uses (a hot reload's new Csound) without the
// audio side ever waiting: the audio side passes the gate or, while it is closed, does without
// (a silent block). The main side closes it and waits until no audio call is inside.
//
// A process call pays two plain stores and a load. Each side stores, then reads what the
// other stored (inside, closed): one of the two must see the other's store, which takes a full
// barrier between its store and its load on both sides. Where the kernel can make every
// thread of the process pass one at once (membarrier), the main side has it do so whenever
// it closes the gate, and the audio side's barrier is only the compiler's.
#include <atomic>
#include <chrono>

namespace zorvane
{

class ReloadGate
{
public:
    ReloadGate();

    // The host's process calls: true when the call may go on, to be followed by
    // leaveProcess(). They never overlap on one instance (they may nest), so their count
    // needs no atomic increment.
    bool enterProcess()
    {
        const int depth = inProcess.load(std::memory_order_relaxed);
        inProcess.store(depth + 1, std::memory_order_relaxed);
        if (kernelBarrier)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!closed.load(std::memory_order_acquire))
            return true;
        inProcess.store(depth, std::memory_order_release);
        return false;
    }
    void leaveProcess()
    {
        inProcess.store(inProcess.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }

    // Any other thread but the main side's (a host thread setting a parameter), possibly
    // while a process call is inside: the same, counted atomically.
    bool enter()
    {
        inOther.fetch_add(1);
        if (!closed.load())
            return true;
        inOther.fetch_sub(1);
        return false;
    }
    void leave() { inOther.fetch_sub(1); }

    // Main side: true once no call is inside; false (and open again) when one stays in longer
    // than limit.
    bool close(std::chrono::milliseconds limit);
    void open() { closed.store(false, std::memory_order_release); }

private:
    std::atomic<int> inProcess{0};
    std::atomic<int> inOther{0};
    std::atomic<bool> closed{false};
    // Fixed before any audio call: whether the main side's close makes every thread pass a
    // barrier.
    const bool kernelBarrier;
};

} // namespace zorvane
