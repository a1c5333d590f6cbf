#pragma once
// The idle pump's own thread, for the times no host run-loop timer drives it: calls tick every
// interval while started and not paused. Never the audio thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace iplug
{

class FallbackIdle
{
public:
    FallbackIdle(std::chrono::milliseconds interval, std::function<void()> tick);
    ~FallbackIdle();
    FallbackIdle(const FallbackIdle&) = delete;
    FallbackIdle& operator=(const FallbackIdle&) = delete;

    // Starts the thread unless it runs; false when it cannot be started.
    bool start();
    // Stops and joins the thread, after the tick under way. Not from inside tick, nor while
    // holding anything tick waits for.
    void stop();
    // While paused the thread waits without ticking; resumed, the next tick is one interval
    // away.
    void setPaused(bool paused);
    bool running() const;

private:
    void run();

    const std::chrono::milliseconds mInterval;
    const std::function<void()> mTick;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    bool mPaused = false;
    std::thread mThread;
};

} // namespace iplug
