/*
 * Converts between UTF-8 and the fixed-size, zero-terminated char8 and char16 fields, one code
 * point at a time. Text going to UTF-16 passes through decodeUtf8 and is split into surrogate
 * pairs where needed; text coming back is joined from pairs and written by appendUtf8. Capacities
 * count storage units including the terminator, and text that does not fit is cut between
 * characters.
 */
#include "VST3Strings.h"

#include <algorithm>

namespace iplug::vst3
{

namespace
{
// Decodes one UTF-8 character at text[pos]; advances pos. Invalid input gives U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& pos)
{
    // The lead byte is consumed whatever follows, so a caller's loop moves forward even on bad
    // input.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    // The lead byte's high bits give the number of continuation bytes, the rest the top bits of
    // the code. For C3 A9, extra is 1 and code starts at 3; the loop makes (3 << 6) | 0x29, which
    // is U+00E9.
    int extra = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        code = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        code = lead & 0x07;
    }
    else
    {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i)
    {
        // The byte that breaks the sequence is not consumed; the next call decodes it as a
        // character of its own.
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    // Surrogate values are reserved for UTF-16 and are no characters by themselves.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    return code;
}

void appendUtf8(char32_t code, std::string& out)
{
    if (code < 0x80)
    {
        out += static_cast<char>(code);
    }
    else if (code < 0x800)
    {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}
} // namespace

void copyAscii(std::string_view text, char8* destination, int capacity)
{
    if (capacity <= 0)
        return;
    // One unit is reserved for the terminator. The bytes are copied as they are, without decoding.
    size_t length = std::min(text.size(), static_cast<size_t>(capacity - 1));
    // Do not cut a multi-byte character in half.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    text.copy(destination, length);
    destination[length] = 0;
}

void copyUtf16(std::string_view text, char16* destination, int capacity)
{
    if (capacity <= 0)
        return;
    int out = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        const char32_t code = decodeUtf8(text, pos);
        const int units = code >= 0x10000 ? 2 : 1;
        // A pair is written whole or not at all, and room for the terminator is kept.
        if (out + units > capacity - 1)
            break;
        if (units == 2)
        {
            // U+1F600 gives value 0xF600, hence the pair D83D DE00.
            const char32_t value = code - 0x10000;
            destination[out++] = static_cast<char16>(0xD800 + (value >> 10));
            destination[out++] = static_cast<char16>(0xDC00 + (value & 0x3FF));
        }
        else
        {
            destination[out++] = static_cast<char16>(code);
        }
    }
    destination[out] = 0;
}

std::string toUtf8(const char16* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i] != 0; ++i)
    {
        char32_t code = text[i];
        // Reading text[i + 1] stays within the string: at the last unit it is the terminator,
        // which fails the range test.
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            // A surrogate without its partner becomes the replacement character.
            code = 0xFFFD;
        }
        appendUtf8(code, out);
    }
    return out;
}

} // namespace iplug::vst3
