#pragma once
// A small reader of Standard MIDI Files (format 0 and 1): the channel messages of every
// track merged in time order, their times in seconds from the file's tempo map.
#include <cstdint>
#include <string>
#include <vector>

namespace zorvane_tool
{

struct MidiFileEvent
{
    double seconds = 0.0;
    uint8_t status = 0; // a channel message's status byte (0x80 to 0xEF)
    uint8_t data1 = 0;
    uint8_t data2 = 0; // 0 for one-data-byte messages
};

struct MidiFile
{
    std::vector<MidiFileEvent> events; // by time; events at one time keep track and file order
    double lengthSeconds = 0.0;        // the last end of track (or event)
};

// Throws std::runtime_error with a one-line reason for anything that is not a readable
// format 0 or 1 file. System exclusive and meta events other than tempo are skipped.
MidiFile parseStandardMidiFile(const std::vector<uint8_t>& bytes);
MidiFile readStandardMidiFile(const std::string& path);

} // namespace zorvane_tool
