/*
 * Declares the event records that host and plug-in exchange through IEventList. Each Event has a
 * common header with bus, time position and type, followed by a union whose valid member is chosen
 * by type. The layout is shared in binary form, so fields must keep their order and width.
 */
#pragma once
// Mirrors the VST 3 event records and the interface IEventList of ivstevents.h.
#include "VST3Base.h"
#include "VST3Component.h"

namespace iplug::vst3
{

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

// Not a prefix of NoteOnEvent: velocity sits at offset 4 here but at 8 there, so the member
// matching the type must be used.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent
{
    uint32 size;
    uint32 type;
    // Only the pointer is stored. Copying an Event does not copy the bytes, which must stay alive
    // while it is read.
    const uint8* bytes;
};

struct PolyPressureEvent
{
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent
{
    uint32 typeId;
    int32 noteId;
    double value;
};

struct NoteExpressionTextEvent
{
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent
{
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent
{
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// A MIDI message other than a note, sent to the host. controlNumber is a controller number
// (0..127) or one of the pseudo controllers below.
struct LegacyMIDICCOutEvent
{
    // Unsigned, so it can hold the pseudo controllers from 128 upwards.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event
{
    enum EventFlags : uint16
    {
        kIsLive = 1 << 0
    };
    enum EventTypes : uint16
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535
    };
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
// The header fields take 20 bytes and padding moves the union to 24. Its largest member,
// NoteExpressionTextEvent, is also 24 bytes.
static_assert(sizeof(Event) == 48);

// Controller numbers of ivstmidicontrollers.h beyond the 128 MIDI controllers.
enum ControllerNumbers : int16
{
    kAfterTouch = 128,
    kPitchBend = 129,
    kCountCtrlNumber = 130,
    // Shares 130 with kCountCtrlNumber, which counts the numbers 0 to 129; the message kinds from
    // here on lie beyond that count.
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132
};

class IEventList : public FUnknown
{
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

protected:
    ~IEventList() = default;
};

} // namespace iplug::vst3
