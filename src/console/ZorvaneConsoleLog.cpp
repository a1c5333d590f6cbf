/*
 * Turns pieces of console text into whole-line records and limits how many reach the sink each
 * second. A drain takes the ring's pieces through add, which gathers them in pending until a line
 * is complete, then counts the ring's lost lines and flushes what time has made due. Complete
 * lines pass through writeLine, which applies the limit, to write, which calls the sink and, for
 * an instance's console, the one watcher shared by the process under watcherMutex.
 */
#include "ZorvaneConsoleLog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "ZorvaneConsoleRing.h"
#include "ZorvaneLog.h"

namespace zorvane
{

namespace
{
std::mutex watcherMutex;
ConsoleLog::Watcher& currentWatcher()
{
    static ConsoleLog::Watcher watcher;
    return watcher;
}
} // namespace

void ConsoleLog::setWatcher(Watcher watcher)
{
    std::lock_guard<std::mutex> lock(watcherMutex);
    currentWatcher() = std::move(watcher);
}

ConsoleLog::ConsoleLog(Sink recordSink) : sink(std::move(recordSink))
{
    if (!sink)
        sink = [](const std::string& text) { LogInfo() << text; };
}

ConsoleLog ConsoleLog::forNextInstance()
{
    static std::atomic<int> instances{0};
    std::string marker = "#" + std::to_string(++instances);
    ConsoleLog console([marker](const std::string& text) { LogInfoFrom(marker) << text; });
    console.watched = true;
    return console;
}

void ConsoleLog::write(const std::string& record, Line kind)
{
    sink(record);
    if (!watched)
        return;
    // The watcher runs with the mutex held, so a replaced watcher is no longer running once
    // setWatcher returns. A watcher must not call setWatcher or write to a watched console itself:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(watcherMutex);
    if (currentWatcher())
        currentWatcher()(record, kind);
}

void ConsoleLog::drain(ConsoleRing& ring, Clock::time_point now)
{
    ring.take([&](std::string_view piece, bool orchestra) { add(piece, now, orchestra); });
    countDropped(ring.takeDroppedLines(), now);
    flush(now);
}

void ConsoleLog::countDropped(long lines, Clock::time_point now)
{
    if (lines <= 0)
        return;
    // A second that is over reports its own count first; opening one here lets a later flush
    // report these lines even if no line follows.
    endSecondIfOver(now);
    openSecond(now);
    dropped += lines;
    droppedUnheld += lines;
}

void ConsoleLog::add(std::string_view text, Clock::time_point now, bool orchestra)
{
    while (!text.empty())
    {
        if (pending.empty())
            pendingSince = now;
        pendingOrchestra = pendingOrchestra || orchestra;
        const size_t end = text.find('\n');
        const size_t room = maxLineLength - pending.size();
        // With 8190 characters pending, "abcd\n" gives room 2: "ab" fills a record of 8192 and
        // "cd" becomes the next. Without a line end, end is npos and never equals take.
        const size_t take = std::min({end, room, text.size()});
        pending.append(text.substr(0, take));
        text.remove_prefix(take);
        if (end == take)
            text.remove_prefix(1); // the line end itself
        if (end == take || pending.size() >= maxLineLength)
            writeLine(std::exchange(pending, {}), now);
    }
}

void ConsoleLog::flush(Clock::time_point now)
{
    endSecondIfOver(now);
    if (!pending.empty() && now - pendingSince >= partialLineDelay)
        writeLine(std::exchange(pending, {}), now);
}

void ConsoleLog::writeLine(std::string line, Clock::time_point now)
{
    // The mark is cleared before the early return below, so a skipped line cannot pass it on to
    // the next.
    const Line kind = std::exchange(pendingOrchestra, false) ? Line::orchestra : Line::csound;
    // Csound knows nothing of the interface section and says so on every compile.
    if (line == "unknown CSD tag: <Zorvane>" || line == "unknown CSD tag: </Zorvane>")
        return;
    endSecondIfOver(now);
    openSecond(now);
    if (linesThisSecond >= maxLinesPerSecond)
    {
        ++dropped;
        return;
    }
    ++linesThisSecond;
    write(line, kind);
}

void ConsoleLog::openSecond(Clock::time_point now)
{
    if (secondOpen)
        return;
    secondOpen = true;
    secondStart = now;
    linesThisSecond = 0;
}

// A second runs from its first line, not from a clock tick. The count bypasses writeLine, so it is
// neither limited nor counted as a line.
void ConsoleLog::endSecondIfOver(Clock::time_point now)
{
    if (!secondOpen || now - secondStart < std::chrono::seconds(1))
        return;
    secondOpen = false;
    if (dropped > 0)
    {
        std::string record = "Csound: " + std::to_string(dropped) + " console messages dropped";
        // Lines lost before the main side saw them are told apart: the cure for those is a
        // main side that keeps up, not fewer lines.
        if (droppedUnheld > 0)
            record +=
                " (" + std::to_string(droppedUnheld) + " of them did not fit the console buffer)";
        write(record, Line::dropped);
    }
    dropped = 0;
    droppedUnheld = 0;
}

} // namespace zorvane
