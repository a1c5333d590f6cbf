#pragma once
// Mirrors the VST 3 base interface funknown.h: basic types, result codes, interface IDs and
// FUnknown. Linux ABI: plain C++ virtual calls (no __stdcall), IDs stored word by word, each
// word most significant byte first.
#include <cstdint>
#include <cstring>

namespace iplug::vst3
{

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TUID = char[16];
using FIDString = const char8*;

// Result codes of non-Windows platforms.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte interface or class ID.
struct Uid
{
    char bytes[16];

    bool matches(const char* other) const
    {
        return other != nullptr && std::memcmp(bytes, other, sizeof(bytes)) == 0;
    }
};

constexpr Uid makeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
    Uid uid{};
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            uid.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return uid;
}

class FUnknown
{
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

} // namespace iplug::vst3
