#pragma once
// What the parts of the LV2 binding share: the exception guard and the limits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include <lv2/core/lv2.h>

namespace iplug::lv2::detail
{

// The largest piece of a host block processed at once; longer blocks go in pieces.
inline constexpr int kMaxScratchFrames = 16384;
// The block size assumed when the host does not say its largest.
inline constexpr int kAssumedMaxBlock = 4096;
// Saved state larger than this is refused rather than read, as on the VST 3 side.
inline constexpr uint32_t kMaxStateBytes = 64u * 1024u * 1024u;

// The data of the host's feature of that URI, null when the host offers none.
inline const void* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// Runs body; an exception becomes fallback, so nothing is thrown into the host.
template <typename Body, typename Result>
inline Result guarded(const char* where, Body&& body, Result fallback)
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "LV2 %s failed: %s\n", where, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "LV2 %s failed\n", where);
    }
    return fallback;
}

} // namespace iplug::lv2::detail
