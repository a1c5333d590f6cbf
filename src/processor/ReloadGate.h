#pragma once
// Lets the main side replace what the audio side uses (a hot reload's new Csound) without the
// audio side ever waiting: the audio side passes the gate or, while it is closed, does without
// (a silent block). The main side closes it and waits until no audio call is inside.
#include <atomic>
#include <chrono>
#include <thread>

namespace zorvane
{

class ReloadGate
{
public:
    // Audio side: true when the call may go on, to be followed by leave().
    bool enter()
    {
        inside.fetch_add(1);
        if (!closed.load())
            return true;
        inside.fetch_sub(1);
        return false;
    }
    void leave() { inside.fetch_sub(1); }

    // Main side: true once no audio call is inside; false (and open again) when one stays in
    // longer than limit.
    bool close(std::chrono::milliseconds limit)
    {
        closed.store(true);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (inside.load() != 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                closed.store(false);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void open() { closed.store(false); }

private:
    // Sequentially consistent: of "inside, then closed?" and "closed, then inside?" at least
    // one sees the other's store. A count, since audio calls may nest.
    std::atomic<int> inside{0};
    std::atomic<bool> closed{false};
};

} // namespace zorvane
