#pragma once
// The plug-in's saved state. The chunk starts with every parameter value as an 8-byte double
// in index order (what earlier versions wrote and read, and still read), followed by a tail
// that names what the values belong to:
//
//   "ZRVS", version, parameter count, (channel, value) per parameter,
//   string channel count, (channel, text) per string channel, tail size, "ZRVS"
//
// Counts, lengths and the version are 32-bit little-endian; a text is its byte length and its
// bytes; a value is an 8-byte double in the machine's byte order, like the leading values.
// The tail size counts every tail byte, so a reader finds the tail from the chunk's end
// whatever the number of leading values.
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

    // Appends the leading values and the tail.
    void write(iplug::IByteChunk& chunk) const;

    // Reads a chunk from startPos on: one with a tail, or one of exactly parameterCount
    // leading values and nothing else. Anything else (short, a wrong length, a damaged tail,
    // a value that is not finite) gives nothing and says why in problem.
    static std::optional<SavedState> read(const iplug::IByteChunk& chunk, int startPos,
                                          int parameterCount, std::string& problem);

    static constexpr uint32_t kVersion = 1;
};

} // namespace zorvane
