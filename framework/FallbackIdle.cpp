/*
 * Calls a function at a steady interval on a thread of its own. start() launches run(), which
 * sleeps on a condition variable until the next beat; stop() and setPaused() change a flag under
 * the mutex and wake it. That one mutex guards the flags and the thread handle.
 */
#include "FallbackIdle.h"

#include <pthread.h>

#include <system_error>

#include "IPlugLog.h"

namespace iplug
{

FallbackIdle::FallbackIdle(std::chrono::milliseconds interval, std::function<void()> tick)
    : mInterval(interval), mTick(std::move(tick))
{
}

FallbackIdle::~FallbackIdle()
{
    stop();
}

bool FallbackIdle::start()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread.joinable())
        return true;
    mStopping = false;
    try
    {
        mThread = std::thread([this] { run(); });
    }
    catch (const std::system_error& error)
    {
        Log() << "The idle thread could not be started: " << error.what();
        return false;
    }
    // Named for whoever reads a thread list of the host (15 characters at most).
    pthread_setname_np(mThread.native_handle(), "plug-in idle");
    return true;
}

void FallbackIdle::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mThread.joinable())
            return;
        mStopping = true;
        // Moved out so that the join happens without the lock: run() needs the mutex to see
        // mStopping, and joining while holding it would deadlock.
        thread = std::move(mThread);
    }
    mWake.notify_all();
    thread.join();
}

void FallbackIdle::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPaused == paused)
            return;
        mPaused = paused;
    }
    mWake.notify_all();
}

bool FallbackIdle::running() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mThread.joinable();
}

void FallbackIdle::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mMutex);
    Clock::time_point next = Clock::now() + mInterval;
    while (!mStopping)
    {
        if (mPaused)
        {
            mWake.wait(lock, [this] { return mStopping || !mPaused; });
            next = Clock::now() + mInterval;
            continue;
        }
        // True means a flag changed before the beat was due, so the loop checks both again; false
        // means a tick is due.
        if (mWake.wait_until(lock, next, [this] { return mStopping || mPaused; }))
            continue;
        // Unlocked so that tick may itself call setPaused() or running().
        lock.unlock();
        mTick();
        lock.lock();
        // A steady beat; after a long tick, no burst to catch up.
        next += mInterval;
        const Clock::time_point now = Clock::now();
        // With a 20 ms interval, a tick due at 100 that ends at 130 is followed by one at 150;
        // ending at 110, by one at 120.
        if (next < now)
            next = now + mInterval;
    }
}

} // namespace iplug
