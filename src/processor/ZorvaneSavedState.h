#pragma once
// The plug-in's saved state. The chunk starts with every parameter value as an 8-byte double
// in index order (what earlier versions wrote and read, and still read), followed by a tail
// that names what the values belong to:
//
//   "ZRVS", version, product, parameter count, (channel, value) per parameter,
//   string channel count, (channel, text) per string channel, checksum, tail size, "ZRVS"
//
// Counts, lengths, the version and the checksum are 32-bit little-endian; a text is its byte
// length and its bytes; a value is an 8-byte double in the machine's byte order, like the
// leading values. The tail size counts every tail byte, so a reader finds the tail from the
// chunk's end whatever the number of leading values. The product is the plug-in ID the chunk
// was saved by, and the checksum (CRC-32) covers every byte of the chunk before it, leading
// values included: a chunk of another product or a damaged one is told apart from ours.
// Version 1 (the first release with a tail) had neither; it is still read as it was.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IPlugStructs.h"

namespace zorvane
{

struct SavedState
{
    std::vector<double> values; // the leading values, in index order
    bool hasTail = false;
    std::vector<std::pair<std::string, double>> parameters;   // channel, value
    std::vector<std::pair<std::string, std::string>> strings; // channel, text
    // The plug-in ID it was saved by; empty in a chunk of an earlier version, which did not
    // say.
    std::string product;

    // Appends the leading values and the tail.
    void write(iplug::IByteChunk& chunk) const;

    // Reads a chunk from startPos on: one with a tail, or one of exactly parameterCount
    // leading values and nothing else. Anything else (short, a wrong length, a damaged tail,
    // a checksum that does not match, a value that is not finite) gives nothing and says why
    // in problem.
    static std::optional<SavedState> read(const iplug::IByteChunk& chunk, int startPos,
                                          int parameterCount, std::string& problem);

    static constexpr uint32_t kVersion = 2;
    // CRC-32 (the polynomial of zip and PNG) of size bytes.
    static uint32_t checksum(const uint8_t* data, size_t size);
};

} // namespace zorvane
