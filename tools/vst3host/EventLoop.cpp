/*
 * Serves timers, plug-in descriptors and the host's own descriptors from a single poll() call per
 * pass. A pass in runOnce fires due timers, lets the beforeWait hooks run, polls, dispatches what
 * became ready and fires timers again; runFor and runUntil repeat such passes until a deadline or
 * a condition. Callbacks may change the lists they are called from, so a pass gathers ids first
 * and looks each one up again right before its call. A handler's reference is taken on registering
 * and given back on unregistering or in dropRegistrations.
 */
#include "EventLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vst3host
{

namespace
{
// Keeps a handler alive across its own callback, so that it may unregister itself (dropping
// the loop's reference) without being destroyed under its own feet.
template <class Handler> class CallGuard
{
public:
    explicit CallGuard(Handler* h) : handler(h) { handler->addRef(); }
    ~CallGuard() { handler->release(); }
    // A copy would release the handler a second time for a single addRef.
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    Handler* handler;
};

// Yields end() when the entry is gone. Ids come from a counter that only goes up, so an old id
// cannot match an entry registered later, as a position or handler pointer could.
template <class Entries> auto findId(Entries& entries, uint64_t id)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
}
} // namespace

v::tresult EventLoop::registerEventHandler(v::Linux::IEventHandler* handler,
                                           v::Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return v::kInvalidArgument;
    // One handler may serve several descriptors, but the same pair twice would call it twice for
    // one readiness.
    for (const auto& e : fdEntries)
        if (e.handler == handler && e.fd == fd)
            return v::kInvalidArgument;
    // One reference per entry: a handler registered for two descriptors holds two, and
    // unregistering it releases both.
    handler->addRef();
    fdEntries.push_back({nextEntryId++, handler, fd, false});
    return v::kResultOk;
}

v::tresult EventLoop::unregisterEventHandler(v::Linux::IEventHandler* handler)
{
    std::vector<FdEntry> removed;
    std::erase_if(fdEntries,
                  [&](const FdEntry& e)
                  {
                      if (e.handler != handler)
                          return false;
                      removed.push_back(e);
                      return true;
                  });
    // Released once the list is consistent: a release may destroy the handler, whose
    // destructor may call back into the loop.
    for (const auto& e : removed)
        e.handler->release();
    return removed.empty() ? v::kInvalidArgument : v::kResultOk;
}

v::tresult EventLoop::registerTimer(v::Linux::ITimerHandler* handler,
                                    v::Linux::TimerInterval milliseconds)
{
    // A zero interval would keep the loop from ever waiting.
    if (!handler || milliseconds == 0 || milliseconds > static_cast<uint64_t>(INT_MAX))
        return v::kInvalidArgument;
    handler->addRef();
    const auto interval = std::chrono::milliseconds(milliseconds);
    // The first tick comes one full interval after registration, not at once.
    timerEntries.push_back({nextEntryId++, handler, interval, Clock::now() + interval});
    return v::kResultOk;
}

v::tresult EventLoop::unregisterTimer(v::Linux::ITimerHandler* handler)
{
    std::vector<TimerEntry> removed;
    std::erase_if(timerEntries,
                  [&](const TimerEntry& e)
                  {
                      if (e.handler != handler)
                          return false;
                      removed.push_back(e);
                      return true;
                  });
    // Outside the erase for the same reason as with descriptors: a release may re-enter the loop.
    for (const auto& e : removed)
        e.handler->release();
    return removed.empty() ? v::kInvalidArgument : v::kResultOk;
}

int EventLoop::watch(int fd, std::function<void()> onReadable, std::function<bool()> beforeWait)
{
    // Watch ids have their own counter, so a watch and a registration can carry the same number.
    const int id = nextWatchId++;
    watches.push_back({id, fd, std::move(onReadable), std::move(beforeWait)});
    return id;
}

void EventLoop::unwatch(int id)
{
    std::erase_if(watches, [&](const Watch& w) { return w.id == id; });
}

size_t EventLoop::dropRegistrations()
{
    // Both lists are emptied before the first release, so a handler whose destructor unregisters
    // itself finds no entry and is not released twice. The explicit clear is there because a
    // moved-from vector has no guaranteed content.
    const auto fds = std::move(fdEntries);
    const auto timers = std::move(timerEntries);
    fdEntries.clear();
    timerEntries.clear();
    for (const auto& e : fds)
        e.handler->release();
    for (const auto& e : timers)
        e.handler->release();
    return fds.size() + timers.size();
}

void EventLoop::fireDueTimers()
{
    // One reading of the clock serves the whole pass, so a timer added by a callback waits for a
    // later pass and no timer fires twice in this one.
    const auto now = Clock::now();
    std::vector<uint64_t> due;
    for (const auto& t : timerEntries)
        if (t.due <= now)
            due.push_back(t.id);
    for (const uint64_t id : due)
    {
        // Looked up again each time: an earlier callback may have unregistered this one.
        auto it = findId(timerEntries, id);
        if (it == timerEntries.end())
            continue;
        // Rescheduled before the call, because onTimer may change the list and leave the iterator
        // dangling. With an interval of 10 and a due time of 100, firing at 103 gives 110; firing
        // at 125 gives 110, which is already past, so 135.
        it->due += it->interval;
        if (it->due <= now) // fell behind: keep the rate, drop the missed ticks
            it->due = now + it->interval;
        v::Linux::ITimerHandler* handler = it->handler;
        CallGuard guard(handler);
        handler->onTimer();
    }
}

bool EventLoop::runBeforeWait()
{
    bool handled = false;
    std::vector<int> ids;
    for (const auto& w : watches)
        if (w.beforeWait)
            ids.push_back(w.id);
    for (const int id : ids)
    {
        auto it = std::find_if(watches.begin(), watches.end(),
                               [&](const Watch& w) { return w.id == id; });
        if (it != watches.end())
        {
            const auto callback = it->beforeWait; // the watch may go during the call
            // The call stands left of the || so that it still runs when an earlier hook has
            // already handled something.
            handled = callback() || handled;
        }
    }
    return handled;
}

int EventLoop::millisecondsToNextTimer() const
{
    // poll() takes -1 as a wait without limit.
    if (timerEntries.empty())
        return -1;
    auto next = timerEntries.front().due;
    for (const auto& t : timerEntries)
        next = std::min(next, t.due);
    const auto left = next - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up: waking a fraction early would only spin round to wait again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

void EventLoop::runOnce(int maxWaitMs)
{
    fireDueTimers();
    const bool handled = runBeforeWait();

    // Tells what the pollfd at the same index belongs to. The two vectors must grow in step, and
    // isWatch is needed because the id alone does not say which list it is from.
    struct Source
    {
        bool isWatch;
        uint64_t id;
    };
    std::vector<pollfd> fds;
    std::vector<Source> sources;
    // Closed entries are skipped but stay listed, so that unregistering still finds them and
    // releases their handler.
    for (const auto& e : fdEntries)
        if (!e.closed)
        {
            fds.push_back({e.fd, POLLIN, 0});
            sources.push_back({false, e.id});
        }
    for (const auto& w : watches)
    {
        fds.push_back({w.fd, POLLIN, 0});
        sources.push_back({true, static_cast<uint64_t>(w.id)});
    }

    int timeout = millisecondsToNextTimer();
    // The shorter wait wins: a timer due in 40 ms and a limit of 100 give 40, and with no timer
    // the limit alone counts.
    if (maxWaitMs >= 0)
        timeout = timeout < 0 ? maxWaitMs : std::min(timeout, maxWaitMs);
    // Still polls, only without sleeping, so ready descriptors get their turn in this pass too.
    if (handled)
        timeout = 0;
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready > 0)
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // poll() reports hang-ups and errors without being asked, so a callback may run when
            // there is nothing to read.
            const short events = fds[i].revents;
            if (events == 0)
                continue;
            if (sources[i].isWatch)
            {
                auto it = std::find_if(watches.begin(), watches.end(),
                                       [&](const Watch& w)
                                       { return static_cast<uint64_t>(w.id) == sources[i].id; });
                if (it != watches.end() && !(events & POLLNVAL))
                {
                    const auto callback = it->onReadable;
                    callback();
                }
                continue;
            }
            auto it = findId(fdEntries, sources[i].id);
            if (it == fdEntries.end())
                continue;
            if (events & POLLNVAL)
            {
                it->closed = true; // closed without unregistering: polling it would spin
                continue;
            }
            // Handler and descriptor are copied out because the callback may erase or move the
            // entry.
            v::Linux::IEventHandler* handler = it->handler;
            const int fd = it->fd;
            CallGuard guard(handler);
            handler->onFDIsSet(fd);
        }
    // Catches timers that came due during the wait or the callbacks.
    fireDueTimers();
}

void EventLoop::runFor(int milliseconds)
{
    // The condition never holds, so only the time limit ends the run; a negative value would run
    // forever.
    runUntil([] { return false; }, milliseconds);
}

bool EventLoop::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Clamped only to keep the deadline meaningful; a negative timeout takes the unlimited branch
    // and does not use it. A timeout of 0 asks done() but runs no pass.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (!done())
    {
        if (timeoutMs < 0)
        {
            runOnce(-1);
            continue;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return done();
        // Rounded up, so that a remainder under a millisecond does not become a wait of 0 and a
        // busy loop.
        runOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    return true;
}

} // namespace vst3host
