#include "VST3PluginComponent.h"

#include "VST3PluginShared.h"

namespace iplug::vst3
{

using namespace detail;

// --- Main-side lock --------------------------------------------------------------------------

PluginComponent::MainSideLock::MainSideLock(const PluginComponent& component)
    : mPlugin(*component.mPlugin), mLock(component.mMainSide),
      mPrevious(mPlugin.HostMainSideThread())
{
    mPlugin.HostSetMainSideThread(std::this_thread::get_id());
}

PluginComponent::MainSideLock::~MainSideLock()
{
    mPlugin.HostSetMainSideThread(mPrevious); // then the lock is released
}

// --- Idle pump -------------------------------------------------------------------------------
//
// The pump runs on a host run-loop timer when there is one: the run loop of the host context
// at initialize, or timers that the editor's view registers (hostTimerAttached). Without any,
// FallbackIdle runs it on a thread of its own. Hosts hand their run loop to editors only, so
// with the editor closed this thread keeps the widget requests and Csound's console drained.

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

void PluginComponent::hostTimerAttached(bool attached)
{
    MainSideLock lock(*this);
    if (attached)
        ++mHostTimers;
    else if (mHostTimers > 0)
        --mHostTimers;
    updateFallbackIdle();
}

void PluginComponent::updateFallbackIdle()
{
    const bool needed = mInitialized && !mRunLoop && mHostTimers == 0;
    mFallbackIdle.setPaused(!needed);
    if (needed)
        mFallbackIdle.start();
}

void PluginComponent::onTimer()
{
    {
        MainSideLock lock(*this);
        guarded(
            "onTimer",
            [&]
            {
                runIdle();
                return 0;
            },
            0);
    }
    tellHostValuesChanged();
}

void PluginComponent::idleFromOwnThread()
{
    {
        MainSideLock lock(*this);
        // A host timer that arrived while this tick waited for the lock has taken over.
        if (!mInitialized || mRunLoop || mHostTimers > 0)
            return;
        guarded(
            "idle",
            [&]
            {
                runIdle();
                return 0;
            },
            0);
    }
    tellHostValuesChanged();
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
    takePendingProgram();
    mPlugin->HostIdle();
}

} // namespace iplug::vst3
