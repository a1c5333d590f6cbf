/*
 * Declares how a host inspects and controls the component half of a plug-in: its buses, activation
 * and saved state. Buses are addressed by media type, direction and an index within that pair, and
 * described through BusInfo.
 */
#pragma once
// Mirrors the VST 3 interface IComponent of ivstcomponent.h with its bus records.
#include "VST3PluginBase.h"
#include "VST3Stream.h"

namespace iplug::vst3
{

using TChar = char16;
using String128 = TChar[128];
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

enum MediaTypes : int32
{
    kAudio = 0,
    kEvent = 1
};

enum BusDirections : int32
{
    kInput = 0,
    kOutput = 1
};

enum BusTypes : int32
{
    kMain = 0,
    kAux = 1
};

struct BusInfo
{
    enum BusFlags : uint32
    {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1
    };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// Three 4-byte fields, 128 two-byte characters and two more 4-byte fields: 12 + 256 + 8 = 276,
// with no padding.
static_assert(sizeof(BusInfo) == 276);

struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// Class category of an audio effect or instrument component.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// The host calls these methods by their position in the virtual table, so inserting or reordering
// one would send its calls to the wrong method.
class IComponent : public IPluginBase
{
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

} // namespace iplug::vst3
