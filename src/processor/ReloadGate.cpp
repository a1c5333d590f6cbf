#include "ReloadGate.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace zorvane
{

namespace
{

// Once a process: the expedited private barrier interrupts only the CPUs running this
// process's threads, and must be registered for before use.
bool registerKernelBarrier()
{
    const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool kernelBarrierAvailable()
{
    static const bool registered = registerKernelBarrier();
    return registered;
}

} // namespace

ReloadGate::ReloadGate() : kernelBarrier(kernelBarrierAvailable()) {}

bool ReloadGate::close(std::chrono::milliseconds limit)
{
    closed.store(true, std::memory_order_relaxed);
    if (!kernelBarrier)
        std::atomic_thread_fence(std::memory_order_seq_cst);
    else if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    {
        // Registered, it does not fail; should it, an audio call behind only its compiler's
        // barrier might be inside unseen.
        open();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inProcess.load(std::memory_order_acquire) != 0 || inOther.load() != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            open();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace zorvane
