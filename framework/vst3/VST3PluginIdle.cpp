#include "VST3PluginComponent.h"

#include "VST3PluginShared.h"
#include <chrono>

namespace iplug::vst3
{

using namespace detail;

// --- Idle pump -------------------------------------------------------------------------------

void PluginComponent::attachRunLoop(FUnknown* context)
{
    if (mRunLoop)
        return;
    for (FUnknown* source : {context, mFactoryContext})
    {
        void* found = nullptr;
        if (!source || source->queryInterface(Linux::IRunLoop::iid.bytes, &found) != kResultOk ||
            !found)
            continue;
        auto* runLoop = static_cast<Linux::IRunLoop*>(found);
        if (runLoop->registerTimer(static_cast<Linux::ITimerHandler*>(this), kIdleIntervalMs) ==
            kResultOk)
        {
            mRunLoop = runLoop;
            return;
        }
        runLoop->release();
    }
}

void PluginComponent::detachRunLoop()
{
    if (!mRunLoop)
        return;
    Linux::IRunLoop* runLoop = mRunLoop;
    mRunLoop = nullptr;
    runLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
    runLoop->release();
}

void PluginComponent::onTimer()
{
    guarded(
        "onTimer",
        [&]
        {
            runIdle();
            return 0;
        },
        0);
}

void PluginComponent::idleFromControllerCall()
{
    if (mRunLoop)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - mLastIdle < std::chrono::milliseconds(kIdleIntervalMs))
        return;
    mLastIdle = now;
    runIdle();
}

void PluginComponent::runIdle()
{
    if (mInIdle)
        return; // OnIdle may call back into the host, which may call us again
    mInIdle = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{mInIdle};
    mPlugin->HostIdle();
}

} // namespace iplug::vst3
