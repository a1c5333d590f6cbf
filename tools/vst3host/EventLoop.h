#pragma once
// The host's Linux run loop, as a plug-in's view finds it through its frame: the timers and file
// descriptors the plug-in registers run here, beside the host's own descriptors (its X display
// connection), on the one thread that calls runFor/runUntil. Built on poll().
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "VST3Host.h"

namespace vst3host
{

class EventLoop final : public HostObject<v::Linux::IRunLoop>
{
public:
    EventLoop() = default;
    // Handlers still registered are not released here: their module may be gone by now. Call
    // dropRegistrations() while it is loaded.
    ~EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // [main-thread] IRunLoop. Each registration holds a reference to its handler until it is
    // unregistered; unregistering drops every registration of the handler. Handlers may
    // register and unregister (themselves or others) from inside their callbacks.
    v::tresult registerEventHandler(v::Linux::IEventHandler* handler,
                                    v::Linux::FileDescriptor fd) override;
    v::tresult unregisterEventHandler(v::Linux::IEventHandler* handler) override;
    v::tresult registerTimer(v::Linux::ITimerHandler* handler,
                             v::Linux::TimerInterval milliseconds) override;
    v::tresult unregisterTimer(v::Linux::ITimerHandler* handler) override;

    // The host's own descriptors. onReadable runs when fd is readable (or hung up);
    // beforeWait, when given, runs before every wait, for connections that queue input in
    // user space (Xlib reads events off the socket while answering requests); it returns true
    // when it handled something, and the loop then does not sleep, so that runUntil sees the
    // change at once. Returns an id for unwatch.
    int watch(int fd, std::function<void()> onReadable, std::function<bool()> beforeWait = {});
    void unwatch(int id);

    // Fires due timers and ready descriptors, waiting at most maxWaitMs (< 0: as long as it
    // takes) for the first of them.
    void runOnce(int maxWaitMs);
    void runFor(int milliseconds);
    // Runs until done() (asked before every wait) or timeoutMs (< 0: no limit); returns
    // done()'s last answer.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

    size_t eventHandlerCount() const { return fdEntries.size(); }
    size_t timerCount() const { return timerEntries.size(); }
    // Releases every registration the plug-in left behind; returns how many there were.
    size_t dropRegistrations();

private:
    using Clock = std::chrono::steady_clock;
    struct FdEntry
    {
        uint64_t id;
        v::Linux::IEventHandler* handler;
        int fd;
        bool closed; // poll() said the descriptor is not open: no longer polled
    };
    struct TimerEntry
    {
        uint64_t id;
        v::Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    struct Watch
    {
        int id;
        int fd;
        std::function<void()> onReadable;
        std::function<bool()> beforeWait;
    };

    void fireDueTimers();
    bool runBeforeWait();
    int millisecondsToNextTimer() const;

    std::vector<FdEntry> fdEntries;
    std::vector<TimerEntry> timerEntries;
    std::vector<Watch> watches;
    uint64_t nextEntryId = 1;
    int nextWatchId = 1;
};

} // namespace vst3host
