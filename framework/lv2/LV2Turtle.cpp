/*
 * Builds the pieces of Turtle text that make up the LV2 description. String, Iri, FileIri and
 * Number each turn one value into a finished token and keep no state between calls. Callers hand
 * such tokens to Statements::add, which stores each pair as plain text. write and node then join
 * the stored pairs without checking them, so escaping has to be done before a value is added.
 */
#include "LV2Turtle.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace iplug::lv2::turtle
{

namespace
{
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t sequenceLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could begin nothing but overlong forms, F5 and up would pass U+10FFFF, and 80 to
    // BF are continuation bytes, so none of them counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the text is malformed; checking here also keeps the loop
    // below inside the string.
    if (i + length > text.size())
        return 0;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC, the euro sign.
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

void appendHex(std::string& out, const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}
} // namespace

std::string String(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();)
    {
        const size_t length = sequenceLength(text, i);
        if (length == 0)
        {
            // Skipping a single byte lets decoding resume at the next possible lead byte. A text
            // ending in the cut-off pair E2 82 therefore gets two replacement characters.
            out += kReplacement;
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (length > 1)
            out.append(text, i, length);
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            appendHex(out, "\\u%04X", c);
        else
            out += static_cast<char>(c);
        i += length;
    }
    return out + "\"";
}

std::string Iri(const std::string& iri)
{
    std::string out = "<";
    for (const char ch : iri)
    {
        const auto c = static_cast<unsigned char>(ch);
        // The test is on the unsigned value because a signed char would make bytes from 0x80 up
        // negative and so escape them; they pass through as they are. '%' passes too, so an escape
        // such as %20 already in the IRI is not escaped twice.
        const bool forbidden = c <= 0x20 || c == 0x7F ||
                               std::string_view("<>\"{}|^`\\").find(ch) != std::string_view::npos;
        if (forbidden)
            appendHex(out, "%%%02X", c);
        else
            out += ch;
    }
    return out + ">";
}

std::string FileIri(const std::string& fileName)
{
    std::string out = "<";
    for (const char ch : fileName)
    {
        const auto c = static_cast<unsigned char>(ch);
        // Stricter than Iri: '%' and '/' are encoded as well, so the argument is a plain name
        // rather than a path or an already escaped one. "a b#.ttl" becomes <a%20b%23.ttl>.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved)
            out += ch;
        else
            appendHex(out, "%%%02X", c);
    }
    return out + ">";
}

std::string Number(double value)
{
    if (value == 0.0)
        return "0"; // never "-0"
    char text[32];
    // A value that came from a float (as a CSD's ranges do) is written as that float's
    // shortest text, 0.1 rather than 0.10000000149011612: hosts read it back as the same float.
    const bool fits = std::abs(value) <= std::numeric_limits<float>::max();
    // The range is tested first because converting a double beyond the float range is undefined
    // behaviour.
    const auto single = fits ? static_cast<float>(value) : 0.0f;
    // The float text is used just when widening gives back the same value. 16777217 becomes
    // 16777216 as a float, so it is written from the double. to_chars adds no terminating zero,
    // hence the string built up to result.ptr.
    const auto result = fits && static_cast<double>(single) == value
                            ? std::to_chars(text, text + sizeof text, single)
                            : std::to_chars(text, text + sizeof text, value);
    // to_chars writes 1e+20 and 1.5e-07, both Turtle doubles; other values are integers or
    // decimals.
    return std::string(text, result.ptr);
}

Statements& Statements::add(const std::string& predicate, const std::string& object)
{
    mPairs.push_back(predicate + " " + object);
    return *this;
}

std::string Statements::write(const std::string& indent) const
{
    std::string out;
    for (size_t i = 0; i < mPairs.size(); ++i)
    {
        // The separator goes between pairs, not after the last; with no pairs the result is empty.
        if (i > 0)
            out += " ;\n" + indent;
        out += mPairs[i];
    }
    return out;
}

// The pairs sit one tab deeper than the closing bracket. With an empty indent, the single pair "a
// x" gives "[\n\ta x\n]"; a node used as an object inside another needs the deeper indent passed
// in.
std::string Statements::node(const std::string& indent) const
{
    return "[\n" + indent + "\t" + write(indent + "\t") + "\n" + indent + "]";
}

} // namespace iplug::lv2::turtle
