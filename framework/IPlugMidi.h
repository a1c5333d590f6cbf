/*
 * Carries one MIDI message as raw bytes with its frame offset, and reads type and channel back
 * from the two halves of the status byte.
 */
#pragma once
// A short MIDI message with its frame offset inside the block.
#include <cstdint>

namespace iplug
{

struct IMidiMsg
{
    // Each value but kNone is the upper four bits of a status byte.
    enum EStatusMsg
    {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14
    };

    int mOffset = 0;
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
        : mOffset(offset), mStatus(status), mData1(data1), mData2(data2)
    {
    }

    EStatusMsg StatusMsg() const
    {
        // 0x93 gives 9, a note-on. Bytes below 0x80 and system messages from 0xF0 up give kNone.
        const unsigned upper = mStatus >> 4;
        return (upper >= kNoteOff && upper <= kPitchWheel) ? static_cast<EStatusMsg>(upper) : kNone;
    }
    // Counts from 0 to 15.
    int Channel() const { return mStatus & 0x0F; }

    void MakeNoteOnMsg(int note, int velocity, int offset, int channel = 0);
    void MakeNoteOffMsg(int note, int offset, int channel = 0);
    void MakeControlChangeMsg(int controller, int value, int offset, int channel = 0);
    void MakePitchWheelMsg(int value14bit, int offset, int channel = 0);
};

} // namespace iplug
