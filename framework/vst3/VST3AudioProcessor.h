/*
 * Defines the memory layout and virtual calls by which a VST 3 host drives audio processing. The
 * host describes the coming work with a ProcessSetup, then passes a ProcessData to each process
 * call, which points to the buses, parameter changes, events and transport context of that block.
 * Field order, enum values and the order of virtual methods are a binary contract with the host.
 * The size assertions catch a changed size, but not two swapped fields of the same type.
 */
#pragma once
// Mirrors the VST 3 interfaces of ivstaudioprocessor.h (IAudioProcessor,
// IProcessContextRequirements, the processing records) and the speaker bits of vstspeaker.h.
#include "VST3Base.h"
#include "VST3Component.h"

namespace iplug::vst3
{

using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;

namespace SpeakerArr
{
// Each speaker is one bit, so the number of set bits is the channel count: kStereo is 1 | 2 = 3
// with two channels, kMono is bit 19 alone.
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
} // namespace SpeakerArr

enum SymbolicSampleSizes : int32
{
    kSample32 = 0,
    kSample64 = 1
};

enum ProcessModes : int32
{
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2
};

enum ComponentFlags : uint32
{
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1
};

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
// Three int32 fill 12 bytes, 4 bytes of padding align sampleRate to 8, and the double brings the
// total to 24.
static_assert(sizeof(ProcessSetup) == 24);

struct AudioBusBuffers
{
    int32 numChannels;
    uint64 silenceFlags;
    // Both members share one pointer; the symbolicSampleSize of the ProcessData tells which type
    // to read it as.
    union
    {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);

class IParameterChanges;
class IEventList;
// The host's transport and musical time for one block; fields are valid as state says.
struct ProcessContext
{
    // The Valid bits say which fields the host filled in; test them before reading. A playing host
    // that supplies a tempo sets at least 2 | 1024 = 1026.
    enum StatesAndFlags : uint32
    {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18
    };
    struct Chord
    {
        uint8 keyNote;
        uint8 rootNote;
        int16 chordMask;
    };
    struct FrameRate
    {
        uint32 framesPerSecond;
        uint32 flags;
    };
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
// state and its padding take 8 bytes, and the eleven fields from sampleRate through
// timeSigDenominator bring the offset to 88. Chord, SMPTE offset, frame rate and clock end at 108,
// and 4 bytes of tail padding give 112.
static_assert(sizeof(ProcessContext) == 112);

struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
// Five int32 and 4 bytes of padding make 24, seven pointers add 56; the assertion therefore holds
// with 8-byte pointers.
static_assert(sizeof(ProcessData) == 80);

inline constexpr uint32 kNoTail = 0;

// The host calls these methods by their position in the virtual table, so they must not be
// reordered and none may be inserted between them.
class IAudioProcessor : public FUnknown
{
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    // Protected and non-virtual: holders of the interface cannot delete through it and must call
    // release(), and no destructor entries are added to the virtual table.
    ~IAudioProcessor() = default;
};

// Which parts of the process context the plug-in reads; 0 means none.
class IProcessContextRequirements : public FUnknown
{
public:
    // These bits are numbered differently from the state bits of ProcessContext: tempo is bit 6
    // here but bit 10 there, so the two sets cannot be mixed.
    enum Flags : uint32
    {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10
    };
    virtual uint32 getProcessContextRequirements() = 0;
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

} // namespace iplug::vst3
