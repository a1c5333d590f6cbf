/*
 * Passes each log record to the installed sink, or to standard error without one, through a
 * mutex-guarded slot.
 */
#include "IPlugLog.h"

#include <cstdio>
#include <mutex>

namespace iplug
{

namespace
{
struct SinkSlot
{
    std::mutex mutex;
    LogSink sink;
};

SinkSlot& sinkSlot()
{
    static SinkSlot slot;
    return slot;
}
} // namespace

void SetLogSink(LogSink sink)
{
    auto& slot = sinkSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.sink = std::move(sink);
}

void LogMessage(const std::string& message)
{
    // The sink is copied and then called outside the lock, so it may itself log or replace the
    // sink without deadlocking.
    LogSink sink;
    {
        auto& slot = sinkSlot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        sink = slot.sink;
    }
    try
    {
        if (sink)
            sink(message);
        else
            std::fprintf(stderr, "%s\n", message.c_str());
    }
    catch (...)
    {
        // A failing sink must not take the caller down with it.
    }
}

} // namespace iplug
