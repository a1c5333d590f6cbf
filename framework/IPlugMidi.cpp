/*
 * Builds MIDI messages by assigning a whole new IMidiMsg, so nothing of the old message survives.
 * Arguments out of range are masked, not clamped.
 */
#include "IPlugMidi.h"

namespace iplug
{

namespace
{
// Kind 9 on channel 2 gives 0x92; channel 16 wraps to 0.
uint8_t statusByte(int kind, int channel)
{
    return static_cast<uint8_t>((kind << 4) | (channel & 0x0F));
}
uint8_t dataByte(int value)
{
    return static_cast<uint8_t>(value & 0x7F);
}
} // namespace

void IMidiMsg::MakeNoteOnMsg(int note, int velocity, int offset, int channel)
{
    *this = IMidiMsg(offset, statusByte(kNoteOn, channel), dataByte(note), dataByte(velocity));
}

void IMidiMsg::MakeNoteOffMsg(int note, int offset, int channel)
{
    *this = IMidiMsg(offset, statusByte(kNoteOff, channel), dataByte(note), 0);
}

void IMidiMsg::MakeControlChangeMsg(int controller, int value, int offset, int channel)
{
    *this = IMidiMsg(offset, statusByte(kControlChange, channel), dataByte(controller),
                     dataByte(value));
}

// The low seven bits go first: the centre, 8192, becomes 0x00 and 0x40.
void IMidiMsg::MakePitchWheelMsg(int value14bit, int offset, int channel)
{
    *this = IMidiMsg(offset, statusByte(kPitchWheel, channel), dataByte(value14bit),
                     dataByte(value14bit >> 7));
}

} // namespace iplug
