/*
 * Turns the bytes of a MIDI file into a single list of events in playing order, with times in
 * seconds. parseStandardMidiFile checks the header and gives each track chunk to readTrack, which
 * appends events and tempo changes, stamped in ticks, to lists shared by the tracks. Ticks become
 * seconds only after the last track is read, because a tempo change found in one track also
 * governs the others; TickClock does that conversion. Malformed input ends in a
 * std::runtime_error, to which readStandardMidiFile adds the path.
 */
#include "StandardMidiFile.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace
{
constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note: 120 beats a minute

struct TimedEvent
{
    uint64_t tick;
    size_t order; // track, then position in the track
    MidiFileEvent event;
};

struct TempoChange
{
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

// A cursor over bytes from begin up to but not including end. It refers to the vector without
// copying it, so the vector must outlive it, and byte() checks only against stop, so the caller
// must pass a range that lies inside the vector.
class Reader
{
public:
    Reader(const std::vector<uint8_t>& b, size_t begin, size_t end)
        : bytes(b), pos(begin), stop(end)
    {
    }
    bool atEnd() const { return pos >= stop; }
    uint8_t byte()
    {
        if (pos >= stop)
            throw std::runtime_error("the MIDI file is truncated");
        return bytes[pos++];
    }
    // count may be at most 4, or the first bytes are shifted out. The bytes 01 E0 give 480.
    uint32_t bigEndian(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte();
        return value;
    }
    // Seven bits come from each byte, and a set top bit means another follows: 81 48 gives (1 <<
    // 7) + 72 = 200. Four bytes reach at most 268435455, so the value cannot overflow.
    uint32_t variableLength()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return value;
        }
        throw std::runtime_error("the MIDI file holds a variable-length number over four bytes");
    }
    void skip(uint32_t count)
    {
        // Comparing with what is left, and not pos + count with stop, cannot overflow on a huge
        // length.
        if (count > stop - pos)
            throw std::runtime_error("the MIDI file is truncated");
        pos += count;
    }
    size_t position() const { return pos; }

private:
    const std::vector<uint8_t>& bytes;
    size_t pos;
    size_t stop;
};

// Reads one track chunk's events; returns the tick of its end.
uint64_t readTrack(Reader reader, size_t track, std::vector<TimedEvent>& events,
                   std::vector<TempoChange>& tempi)
{
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    size_t order = 0;
    while (!reader.atEnd())
    {
        // Times in the file are distances from the previous event, so every event counts here,
        // including those skipped below.
        tick += reader.variableLength();
        uint8_t status = reader.byte();
        uint8_t first = 0;
        bool haveFirst = false;
        // A byte under 0x80 is no status but the first data byte of an event that reuses the last
        // one: after 90 3C 40, the bytes 3E 40 (following their delta time) are another 0x90 event
        // with data1 0x3E.
        if (status < 0x80)
        {
            if (runningStatus == 0)
                throw std::runtime_error("the MIDI file uses running status before any status");
            first = status;
            haveFirst = true;
            status = runningStatus;
        }
        if (status == 0xFF)
        {
            // Meta and system exclusive events cancel running status, so a data byte straight
            // after one is rejected.
            runningStatus = 0;
            const uint8_t type = reader.byte();
            const uint32_t length = reader.variableLength();
            if (type == 0x2F)
                return tick;
            // The three bytes 07 A1 20 give 500000 microseconds. A tempo event of another length
            // is skipped like any unused meta event.
            if (type == 0x51 && length == 3)
            {
                tempi.push_back({tick, reader.bigEndian(3)});
                continue;
            }
            reader.skip(length);
            continue;
        }
        if (status == 0xF0 || status == 0xF7)
        {
            runningStatus = 0;
            reader.skip(reader.variableLength());
            continue;
        }
        // 0xF0, 0xF7 and 0xFF are handled above, which leaves 0xF1 to 0xF6 and 0xF8 to 0xFE to be
        // refused.
        if (status >= 0xF0)
            throw std::runtime_error("the MIDI file holds a system message inside a track");
        runningStatus = status;
        MidiFileEvent event;
        event.status = status;
        event.data1 = haveFirst ? first : reader.byte();
        const uint8_t kind = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; reading a second
        // would swallow the next delta time.
        if (kind != 0xC0 && kind != 0xD0)
            event.data2 = reader.byte();
        if ((event.data1 | event.data2) & 0x80)
            throw std::runtime_error("the MIDI file holds a data byte over 127");
        // The track fills the upper bits and the position the lower 32, so one comparison sorts by
        // track first: the fifth event of track 2 gets 0x200000004.
        events.push_back({tick, (track << 32) | order++, event});
    }
    return tick; // a track without its end-of-track event ends at its last event
}

// Seconds of each tick through the tempo map (ticks per quarter) or the SMPTE division.
class TickClock
{
public:
    TickClock(uint16_t division, std::vector<TempoChange> changes) : tempi(std::move(changes))
    {
        if (division & 0x8000)
        {
            // The high byte is the negated frame rate: 0xE728 splits into 0xE7, which is -25 and
            // so 25 frames, and 0x28, 40 ticks per frame, making 1000 ticks per second.
            const int frames = -static_cast<int8_t>(division >> 8);
            const int ticksPerFrame = division & 0xFF;
            if (ticksPerFrame == 0 ||
                (frames != 24 && frames != 25 && frames != 29 && frames != 30))
                throw std::runtime_error("the MIDI file has an invalid SMPTE time division");
            smpteTicksPerSecond = (frames == 29 ? 29.97 : frames) * ticksPerFrame;
        }
        else
        {
            ticksPerQuarter = division;
            if (ticksPerQuarter == 0)
                throw std::runtime_error("the MIDI file has zero ticks per quarter note");
        }
        // Stable, so of several changes at the same tick the last one read wins; the earlier ones
        // cover zero ticks.
        std::stable_sort(tempi.begin(), tempi.end(),
                         [](const TempoChange& a, const TempoChange& b)
                         { return a.tick < b.tick; });
    }

    // Adds up the stretches between tempo changes before tick. With 480 ticks per quarter and a
    // change to 250000 at tick 480, tick 960 falls at 0.5 + 0.25 = 0.75 s. A change exactly at
    // tick affects only what follows it.
    double seconds(uint64_t tick) const
    {
        if (smpteTicksPerSecond > 0.0)
            return static_cast<double>(tick) / smpteTicksPerSecond;
        double total = 0.0;
        uint64_t from = 0;
        uint32_t tempo = kDefaultTempo;
        for (const auto& change : tempi)
        {
            if (change.tick >= tick)
                break;
            total += ticksToSeconds(change.tick - from, tempo);
            from = change.tick;
            tempo = change.microsecondsPerQuarter;
        }
        return total + ticksToSeconds(tick - from, tempo);
    }

private:
    double ticksToSeconds(uint64_t ticks, uint32_t tempo) const
    {
        return static_cast<double>(ticks) * tempo / 1e6 / ticksPerQuarter;
    }

    std::vector<TempoChange> tempi;
    // Above zero only for an SMPTE division, where tempo changes have no effect on time.
    double smpteTicksPerSecond = 0.0;
    double ticksPerQuarter = 0.0;
};
} // namespace

MidiFile parseStandardMidiFile(const std::vector<uint8_t>& bytes)
{
    Reader file(bytes, 0, bytes.size());
    // 14 bytes are the 8 of a chunk's type and length plus the smallest header of 6. Testing the
    // size first gives a shorter file this message and not the one about truncation.
    if (bytes.size() < 14 || file.bigEndian(4) != 0x4D546864) // "MThd"
        throw std::runtime_error("not a Standard MIDI File (no MThd header)");
    const uint32_t headerLength = file.bigEndian(4);
    if (headerLength < 6)
        throw std::runtime_error("the MIDI file's header is too short");
    const uint32_t format = file.bigEndian(2);
    const uint32_t trackCount = file.bigEndian(2);
    const uint16_t division = static_cast<uint16_t>(file.bigEndian(2));
    // A longer header is accepted and its extra bytes are passed over.
    file.skip(headerLength - 6);
    if (format > 1)
        throw std::runtime_error("MIDI file format " + std::to_string(format) +
                                 " is not supported (only 0 and 1)");

    std::vector<TimedEvent> events;
    std::vector<TempoChange> tempi;
    uint64_t endTick = 0;
    size_t track = 0;
    while (!file.atEnd() && track < trackCount)
    {
        const uint32_t type = file.bigEndian(4);
        const uint32_t length = file.bigEndian(4);
        const size_t begin = file.position();
        // Also checks that the chunk fits in the file, which the Reader made for the track below
        // relies on.
        file.skip(length);
        if (type != 0x4D54726B) // "MTrk"; other chunks are skipped
            continue;
        endTick = std::max(endTick,
                           readTrack(Reader(bytes, begin, begin + length), track, events, tempi));
        ++track;
    }
    // Reached when the file ends early; chunks beyond the announced number of tracks are never
    // read.
    if (track < trackCount)
        throw std::runtime_error("the MIDI file has " + std::to_string(track) + " of its " +
                                 std::to_string(trackCount) + " tracks");

    // At equal ticks the lower track comes first, and events within a track keep their file order,
    // so a note-off written before a note-on stays before it.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b)
                     { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    const TickClock clock(division, std::move(tempi));
    MidiFile result;
    result.events.reserve(events.size());
    for (auto& timed : events)
    {
        timed.event.seconds = clock.seconds(timed.tick);
        result.events.push_back(timed.event);
        endTick = std::max(endTick, timed.tick);
    }
    // Measured to the latest track end, so silence between the last event and the end-of-track
    // mark counts.
    result.lengthSeconds = clock.seconds(endTick);
    return result;
}

MidiFile readStandardMidiFile(const std::string& path)
{
    // A regular file within a size limit: a device or a FIFO would be read forever.
    constexpr size_t kMaxMidiFileSize = size_t{64} << 20;
    std::string whyNot;
    const auto text = zorvane::detail::readWholeFile(path, &whyNot, kMaxMidiFileSize);
    if (!text)
        throw std::runtime_error("cannot read the MIDI file " + path + ": " + whyNot);
    // The conversion to uint8_t wraps modulo 256, so bytes from 0x80 up come out right even where
    // char is signed.
    const std::vector<uint8_t> bytes(text->begin(), text->end());
    try
    {
        return parseStandardMidiFile(bytes);
    }
    catch (const std::runtime_error& error)
    {
        throw std::runtime_error(path + ": " + error.what());
    }
}

} // namespace zorvane_tool
