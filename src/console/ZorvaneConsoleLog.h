#pragma once
// Csound's console on its way to the log. Csound hands its output over in messages, which may
// be pieces of a line (some errors come a character at a time) or several lines: they are
// joined and split so that one line becomes one record. At most maxLinesPerSecond records a
// second reach the log; the lines beyond are counted, with those the console ring had no room
// for, and the count is written once that second is over (or when lines come again). Every
// line Csound printed is either written or counted.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zorvane
{

class ConsoleRing;

class ConsoleLog
{
public:
    using Clock = std::chrono::steady_clock;
    // Receives each record's text.
    using Sink = std::function<void(const std::string& text)>;

    static constexpr int maxLinesPerSecond = 1000;
    // A line still without its end is written once it has waited this long.
    static constexpr Clock::duration partialLineDelay = std::chrono::milliseconds(200);
    // Longer text without a line end is written in lines of this length, so that the pending
    // text stays small.
    static constexpr size_t maxLineLength = 8192;

    // What a record of an instance's console is, for a watcher.
    enum class Line
    {
        csound,    // Csound's own: banners, bookkeeping, its errors and warnings
        orchestra, // the orchestra's printing (prints, printks, ...), or part of the line is
        dropped,   // the count of lines dropped
    };
    // Sees every record an instance's console writes, as it is written (main side). The
    // preview shows the author the orchestra's printing and Csound's problems through it.
    using Watcher = std::function<void(const std::string& text, Line kind)>;
    static void setWatcher(Watcher watcher);

    // Without a sink, records go to the log as INFO records.
    explicit ConsoleLog(Sink sink = {});
    // One plug-in instance's console: its records' lines in the log file carry a number of
    // their own ("#3"), so that instances sharing a log file can be told apart.
    static ConsoleLog forNextInstance();

    // Main side: empties the console ring, then writes what is due.
    void drain(ConsoleRing& ring, Clock::time_point now = Clock::now());
    // A piece of console text; orchestra: the orchestra printed it.
    void add(std::string_view text, Clock::time_point now, bool orchestra = false);
    // Writes what time has made due: a partial line that waited long enough, and the count of
    // lines dropped in a second that is over.
    void flush(Clock::time_point now);

private:
    void writeLine(std::string line, Clock::time_point now);
    void write(const std::string& record, Line kind);
    // Lines lost on the way (the ring's), counted with the current second's.
    void countDropped(long lines, Clock::time_point now);
    void openSecond(Clock::time_point now);
    void endSecondIfOver(Clock::time_point now);

    Sink sink;
    bool watched = false; // an instance's console: the watcher sees it
    std::string pending;
    bool pendingOrchestra = false;
    Clock::time_point pendingSince{};
    bool secondOpen = false;
    Clock::time_point secondStart{};
    int linesThisSecond = 0;
    long dropped = 0;
    // Of dropped, the lines the console ring had no room for.
    long droppedUnheld = 0;
};

} // namespace zorvane
