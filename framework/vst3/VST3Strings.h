#pragma once
// Copies text into the fixed-size string fields of the VST 3 records, always terminated.
#include <string>
#include <string_view>

#include "VST3Base.h"

namespace iplug::vst3
{

// UTF-8 into a char8 field; cut at a character boundary when too long.
void copyAscii(std::string_view text, char8* destination, int capacity);
// UTF-8 into a char16 (UTF-16) field; invalid bytes become U+FFFD.
void copyUtf16(std::string_view text, char16* destination, int capacity);
// A terminated UTF-16 string as UTF-8.
std::string toUtf8(const char16* text);

template <int N> void copyAscii(std::string_view text, char8 (&destination)[N])
{
    copyAscii(text, destination, N);
}
template <int N> void copyUtf16(std::string_view text, char16 (&destination)[N])
{
    copyUtf16(text, destination, N);
}

} // namespace iplug::vst3
