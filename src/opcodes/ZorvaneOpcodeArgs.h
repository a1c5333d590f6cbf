#pragma once
// Access to Csound opcode arguments and outputs shared by the widget opcodes.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

// The public API first: the plug-in framework's headers alone do not declare it.
#include "ZorvaneCsoundCompat.h"

#include <csound/plugin.h>
#include <nlohmann/json.hpp>

#include "CsoundBuild.h"

namespace zorvane
{
class Engine;
}

namespace zorvane::OpcodeArgs
{

// The most arguments Csound accepts in one call. Csound writes an argument slot for every
// argument of a call to an opcode that takes any number of them, without checking the
// opcode's size, so such opcodes keep this many slots.
#ifdef VARGMAX
inline constexpr int maxArguments = VARGMAX;
#else
inline constexpr int maxArguments = 1999;
#endif

// Csound's control-channel type bits with its input or output flag.
inline constexpr int controlInputChannel = CSOUND_CONTROL_CHANNEL | CSOUND_INPUT_CHANNEL;
inline constexpr int controlOutputChannel = CSOUND_CONTROL_CHANNEL | CSOUND_OUTPUT_CHANNEL;

inline CSOUND* raw(csnd::Csound* csound)
{
    return reinterpret_cast<CSOUND*>(csound);
}

// The engine that plays the instance; nullptr while it is built (or without host data).
inline Engine* engineOf(csnd::Csound* csound)
{
    return CsoundLink::engineOf(raw(csound));
}

// A string argument's characters; a string of allocated size 0 is empty.
inline std::string_view text(const STRINGDAT& s)
{
    if (s.size <= 0 || s.data == nullptr)
        return {};
    return {s.data, strnlen(s.data, static_cast<size_t>(s.size))};
}

// The same as a NUL-terminated name for Csound's channel calls.
inline const char* cText(const STRINGDAT& s)
{
    if (s.size <= 0 || s.data == nullptr ||
        memchr(s.data, 0, static_cast<size_t>(s.size)) == nullptr)
        return "";
    return s.data;
}

// Truncation toward zero compared without converting out-of-range doubles to integers.
inline bool truncatesTo(double x, double whole)
{
    return std::trunc(x) == whole;
}

// x truncated toward zero and clamped to [low, high]; NaN gives fallback.
inline int truncatedClamped(double x, int low, int high, int fallback)
{
    if (std::isnan(x))
        return fallback;
    const double t = std::trunc(x);
    if (t < low)
        return low;
    if (t > high)
        return high;
    return static_cast<int>(t);
}

// Control-channel storage, or nullptr when Csound refuses the name.
inline MYFLT* controlChannel(csnd::Csound* csound, const STRINGDAT& name, int type)
{
    void* storage = nullptr;
    if (csoundGetChannelPtr(raw(csound), &storage, cText(name), type) != CSOUND_SUCCESS)
        return nullptr;
    return static_cast<MYFLT*>(storage);
}

// Channel storage is shared with the main thread's channel calls, which store atomically.
inline MYFLT loadChannel(MYFLT* storage)
{
    return std::atomic_ref<MYFLT>(*storage).load();
}
inline void storeChannel(MYFLT* storage, MYFLT value)
{
    std::atomic_ref<MYFLT>(*storage).store(value);
}

// A one-dimensional numeric array argument as a JSON array of floating-point numbers.
inline nlohmann::json arrayValues(const MYFLT* argument)
{
    const auto* array = reinterpret_cast<const ARRAYDAT*>(argument);
    nlohmann::json values = nlohmann::json::array();
    if (array == nullptr || array->dimensions < 1 || array->sizes == nullptr ||
        array->data == nullptr)
        return values;
    const int count = array->sizes[0];
    const int stride =
        array->arrayMemberSize > 0 ? array->arrayMemberSize / static_cast<int>(sizeof(MYFLT)) : 1;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<double>(array->data[static_cast<size_t>(i) * stride]));
    return values;
}

// Sets a text output, reusing its storage when the text fits so repeated calls neither grow
// memory nor allocate.
inline void setText(csnd::Csound* csound, STRINGDAT& out, const std::string& value)
{
    const size_t needed = value.size() + 1;
    if (out.data != nullptr && out.size > 0 && static_cast<size_t>(out.size) >= needed)
    {
        std::memcpy(out.data, value.c_str(), needed);
        return;
    }
    CSOUND* cs = raw(csound);
    char* copy = cs->Strdup(cs, const_cast<char*>(value.c_str()));
    if (copy == nullptr)
        return;
    if (out.data != nullptr)
        cs->Free(cs, out.data);
    out.data = copy;
    out.size = static_cast<int>(needed);
}

// A message on the Csound console, "%s\n" with the text localised.
inline void message(csnd::Csound* csound, const char* text)
{
    csoundMessage(raw(csound), "%s\n", csoundLocalizeString(text));
}

// Reports an error of the current pass and returns NOTOK.
inline int passError(csnd::Csound* csound, OPDS* opcode, bool initPass, const char* text)
{
    CSOUND* cs = raw(csound);
    if (initPass)
        return cs->InitError(cs, "%s\n", csoundLocalizeString(text));
    return cs->PerfError(cs, opcode, "%s\n", csoundLocalizeString(text));
}

} // namespace zorvane::OpcodeArgs
