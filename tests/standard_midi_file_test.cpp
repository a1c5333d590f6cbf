// The Standard MIDI File reader: event times through tempo maps and SMPTE divisions, track
// merging, running status, skipped system and meta events, and malformed files.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StandardMidiFile.h"

namespace
{

using zorvane_tool::MidiFile;
using zorvane_tool::parseStandardMidiFile;
using Bytes = std::vector<uint8_t>;

void appendBigEndian(Bytes& out, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes variableLength(uint32_t value)
{
    Bytes groups{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7)
        groups.insert(groups.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return groups;
}

// Track events as (delta, bytes) pairs; the end-of-track event is added after endDelta.
Bytes track(const std::vector<std::pair<uint32_t, Bytes>>& events, uint32_t endDelta = 0)
{
    Bytes body;
    for (const auto& [delta, bytes] : events)
    {
        const Bytes d = variableLength(delta);
        body.insert(body.end(), d.begin(), d.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    const Bytes d = variableLength(endDelta);
    body.insert(body.end(), d.begin(), d.end());
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    Bytes chunk{'M', 'T', 'r', 'k'};
    appendBigEndian(chunk, static_cast<uint32_t>(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes midiFile(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks)
{
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    appendBigEndian(file, format, 2);
    appendBigEndian(file, static_cast<uint32_t>(tracks.size()), 2);
    appendBigEndian(file, division, 2);
    for (const auto& t : tracks)
        file.insert(file.end(), t.begin(), t.end());
    return file;
}

Bytes tempo(uint32_t microsecondsPerQuarter)
{
    Bytes meta{0xFF, 0x51, 0x03};
    appendBigEndian(meta, microsecondsPerQuarter, 3);
    return meta;
}

struct Expected
{
    double seconds;
    uint8_t status, data1, data2;
};

void expectEvents(const MidiFile& file, const std::vector<Expected>& expected)
{
    ASSERT_EQ(file.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(file.events[i].seconds, expected[i].seconds, 1e-9);
        EXPECT_EQ(file.events[i].status, expected[i].status);
        EXPECT_EQ(file.events[i].data1, expected[i].data1);
        EXPECT_EQ(file.events[i].data2, expected[i].data2);
    }
}

TEST(StandardMidiFile, DefaultTempoRunningStatusAndShortMessages)
{
    // 480 ticks a quarter at 120 beats a minute: 960 ticks a second.
    const MidiFile file = parseStandardMidiFile(
        midiFile(0, 480,
                 {track({{0, {0x90, 60, 100}},
                         {480, {62, 90}},               // running status: another note on
                         {0, {0xC1, 5}},                // program change: one data byte
                         {240, {0xD1, 33}},             // channel pressure: one data byte
                         {240, {0x90, 60, 0}},          // note on with velocity 0 stays as it is
                         {0, {0xF0, 0x02, 0x01, 0xF7}}, // system exclusive, skipped
                         {0, {0xFF, 0x01, 0x02, 'h', 'i'}}, // text meta event, skipped
                         {0, {0x80, 62, 64}}},
                        960)}));
    expectEvents(file, {{0.0, 0x90, 60, 100},
                        {0.5, 0x90, 62, 90},
                        {0.5, 0xC1, 5, 0},
                        {0.75, 0xD1, 33, 0},
                        {1.0, 0x90, 60, 0},
                        {1.0, 0x80, 62, 64}});
    EXPECT_NEAR(file.lengthSeconds, 2.0, 1e-9);
}

TEST(StandardMidiFile, TempoMapAcrossTracks)
{
    // Format 1: the tempo track halves the speed at tick 480; the two note tracks merge.
    const MidiFile file = parseStandardMidiFile(midiFile(
        1, 480,
        {track({{480, tempo(1000000)}}), track({{0, {0x90, 60, 100}}, {960, {0x80, 60, 0}}}),
         track({{480, {0x91, 64, 80}}, {240, {0x81, 64, 0}}})}));
    expectEvents(
        file, {{0.0, 0x90, 60, 100}, {0.5, 0x91, 64, 80}, {1.0, 0x81, 64, 0}, {1.5, 0x80, 60, 0}});
    EXPECT_NEAR(file.lengthSeconds, 1.5, 1e-9);
}

TEST(StandardMidiFile, SmpteDivision)
{
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second whatever the tempo says.
    const uint16_t division = static_cast<uint16_t>((static_cast<uint8_t>(-25) << 8) | 40);
    const MidiFile file = parseStandardMidiFile(
        midiFile(0, division, {track({{0, tempo(250000)}, {500, {0x90, 60, 1}}})}));
    expectEvents(file, {{0.5, 0x90, 60, 1}});
}

TEST(StandardMidiFile, MalformedFilesAreRejectedWithAReason)
{
    Bytes truncated = midiFile(0, 480, {track({{0, {0x90, 60, 100}}})});
    truncated.resize(truncated.size() - 4);
    Bytes missingTrack = midiFile(1, 480, {track({})});
    missingTrack[11] = 2; // the header promises two tracks
    const std::pair<Bytes, std::string> cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a Standard MIDI File"},
        {midiFile(2, 480, {track({})}), "MIDI file format 2 is not supported"},
        {truncated, "truncated"},
        {missingTrack, "has 1 of its 2 tracks"},
        {midiFile(0, 480, {track({{0, {60, 100}}})}), "running status before any status"},
        {midiFile(0, 480, {track({{0, {0x90, 60, 200}}})}), "data byte over 127"},
        {midiFile(0, 0, {track({})}), "zero ticks per quarter"},
    };
    for (const auto& [bytes, reason] : cases)
    {
        try
        {
            parseStandardMidiFile(bytes);
            ADD_FAILURE() << "accepted; expected: " << reason;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

} // namespace
