/*
 * Turns a SavedState into bytes of a host's chunk and back. The writer puts the values first as
 * bare doubles, then a tail holding the product, values and strings keyed by channel, a checksum,
 * and a footer with the tail's size. The reader works from the back: the footer leads to the
 * tail's start, and what lies before that is the values. A chunk without a usable tail is accepted
 * only if its size is exactly that of the expected number of values. The write order and the read
 * order mirror each other, so a change to one needs the same change to the other.
 */
#include "ZorvaneSavedState.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorvane
{

namespace
{

constexpr char kMagic[4] = {'Z', 'R', 'V', 'S'};
// The tail without product and checksum.
constexpr uint32_t kFirstVersion = 1;
// The magic and the tail size that close the tail.
constexpr int kFooterBytes = 8;

void putU32(iplug::IByteChunk& chunk, uint32_t value)
{
    // Lowest byte first whatever the machine's own order: 0x0102 is stored as 02 01 00 00, and
    // Reader::u32 puts it together the same way.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    chunk.PutBytes(bytes, 4);
}

void putText(iplug::IByteChunk& chunk, const std::string& text)
{
    putU32(chunk, static_cast<uint32_t>(text.size()));
    chunk.PutBytes(text.data(), static_cast<int>(text.size()));
}

// Reads within [pos, end) of the chunk; any read past end fails and stays failed.
class Reader
{
public:
    Reader(const iplug::IByteChunk& chunk, int from, int to)
        : data(chunk.GetData()), pos(from), end(to)
    {
    }

    bool bytes(void* out, int size)
    {
        // Compares with what is left instead of adding size to pos, so a huge size cannot overflow
        // the sum.
        if (!ok || size < 0 || end - pos < size)
            return ok = false;
        std::memcpy(out, data + pos, static_cast<size_t>(size));
        pos += size;
        return true;
    }
    bool u32(uint32_t& value)
    {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool real(double& value) { return bytes(&value, sizeof value); }
    bool text(std::string& value)
    {
        uint32_t size = 0;
        // The length is checked before the string is assigned, so a damaged one fails here instead
        // of causing a large allocation or a read past end.
        if (!u32(size) || size > static_cast<uint32_t>(end - pos))
            return ok = false;
        value.assign(reinterpret_cast<const char*>(data + pos), size);
        pos += static_cast<int>(size);
        return true;
    }
    bool magic()
    {
        char got[4];
        // A mismatch returns false but leaves the reader usable, so the caller has to keep this
        // result itself.
        return bytes(got, 4) && std::memcmp(got, kMagic, 4) == 0;
    }
    bool atEnd() const { return ok && pos == end; }
    int position() const { return pos; }
    // A count of items each at least itemBytes long that can fit in what is left.
    bool plausibleCount(uint32_t count, int itemBytes) const
    {
        // Keeps a damaged count from driving a long loop: with 30 bytes left and 12 per item, at
        // most 2 pass.
        return count <= static_cast<uint32_t>((end - pos) / itemBytes);
    }

private:
    const uint8_t* data;
    int pos;
    int end;
    bool ok = true;
};

bool readValues(const iplug::IByteChunk& chunk, int startPos, int count,
                std::vector<double>& values)
{
    // The reader's end comes from count, not from the chunk's size, so callers must already know
    // that count * 8 bytes are there.
    Reader reader(chunk, startPos, startPos + count * 8);
    values.resize(static_cast<size_t>(count));
    for (double& value : values)
        if (!reader.real(value))
            return false;
    return true;
}

bool allFinite(const SavedState& state)
{
    for (const double value : state.values)
        if (!std::isfinite(value))
            return false;
    for (const auto& entry : state.parameters)
        if (!std::isfinite(entry.second))
            return false;
    return true;
}

// The tail's start, when the chunk ends with a tail's footer; -1 otherwise.
int tailStart(const iplug::IByteChunk& chunk, int startPos)
{
    const int size = chunk.Size();
    // The size test comes first: without it, a shorter chunk would have the comparison read before
    // its data.
    if (size - startPos < kFooterBytes || std::memcmp(chunk.GetData() + size - 4, kMagic, 4) != 0)
        return -1;
    Reader footer(chunk, size - kFooterBytes, size - 4);
    uint32_t tailBytes = 0;
    footer.u32(tailBytes);
    // The stored size counts the whole tail, both magics included. With startPos 0, a chunk of 96
    // bytes and a stored 32 puts the tail at 64, leaving 8 values before it.
    if (tailBytes < 4 + kFooterBytes || tailBytes > static_cast<uint32_t>(size - startPos))
        return -1;
    return size - static_cast<int>(tailBytes);
}

bool readTail(const iplug::IByteChunk& chunk, int startPos, int tail, SavedState& state,
              std::string& problem)
{
    const int size = chunk.Size();
    if ((tail - startPos) % 8 != 0)
    {
        problem = "its values do not end where its tail begins";
        return false;
    }
    readValues(chunk, startPos, (tail - startPos) / 8, state.values);
    Reader reader(chunk, tail, size - kFooterBytes);
    uint32_t version = 0;
    uint32_t count = 0;
    bool ok = reader.magic() && reader.u32(version);
    // Tested before anything further is read, so that an unknown format is reported by its number
    // and not as damage.
    if (ok && version != SavedState::kVersion && version != kFirstVersion)
    {
        problem = "it was written in format version " + std::to_string(version);
        return false;
    }
    const bool checked = version != kFirstVersion;
    if (checked)
        ok = ok && reader.text(state.product);
    // The smallest parameter entry takes 12 bytes, a 4-byte length and an 8-byte double; the
    // smallest string entry below takes 8, two lengths.
    ok = ok && reader.u32(count) && reader.plausibleCount(count, 12);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        std::pair<std::string, double> entry;
        ok = reader.text(entry.first) && reader.real(entry.second);
        state.parameters.push_back(std::move(entry));
    }
    ok = ok && reader.u32(count) && reader.plausibleCount(count, 8);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        std::pair<std::string, std::string> entry;
        ok = reader.text(entry.first) && reader.text(entry.second);
        state.strings.push_back(std::move(entry));
    }
    if (checked && ok)
    {
        // Taken before the stored checksum is read, since the sum covers the values and the tail
        // only up to that point.
        const int summed = reader.position();
        uint32_t stored = 0;
        ok = reader.u32(stored);
        if (ok && stored != SavedState::checksum(chunk.GetData() + startPos,
                                                 static_cast<size_t>(summed - startPos)))
        {
            problem = "its checksum does not match: it is damaged";
            return false;
        }
    }
    // Bytes left over between the last field and the footer count as damage too.
    if (!ok || !reader.atEnd())
    {
        problem = "its tail is damaged";
        return false;
    }
    return true;
}

} // namespace

// The common reflected CRC-32, a byte at a time through a table built on first use. For entry 128,
// seven shifts bring the set bit down to 1 and the eighth gives 0xEDB88320. No data gives 0.
uint32_t SavedState::checksum(const uint8_t* data, size_t size)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void SavedState::write(iplug::IByteChunk& chunk) const
{
    // The chunk may already hold other data; the checksum starts here, which must be the startPos
    // given to read.
    const int first = chunk.Size();
    for (const double value : values)
        chunk.Put(&value);
    const int start = chunk.Size();
    chunk.PutBytes(kMagic, 4);
    putU32(chunk, kVersion);
    putText(chunk, product);
    putU32(chunk, static_cast<uint32_t>(parameters.size()));
    for (const auto& [channel, value] : parameters)
    {
        putText(chunk, channel);
        chunk.Put(&value);
    }
    putU32(chunk, static_cast<uint32_t>(strings.size()));
    for (const auto& [channel, text] : strings)
    {
        putText(chunk, channel);
        putText(chunk, text);
    }
    putU32(chunk, checksum(chunk.GetData() + first, static_cast<size_t>(chunk.Size() - first)));
    // The size is taken before this field is appended, so kFooterBytes adds the field and the
    // closing magic. With no product text, parameters or strings it is 24 + 8 = 32.
    putU32(chunk, static_cast<uint32_t>(chunk.Size() - start + kFooterBytes));
    chunk.PutBytes(kMagic, 4);
}

// With a tail, the number of values is whatever was saved, which may differ from parameterCount.
// The text in problem counts only when nothing is returned, as a failed try at a tail can leave
// some behind.
std::optional<SavedState> SavedState::read(const iplug::IByteChunk& chunk, int startPos,
                                           int parameterCount, std::string& problem)
{
    SavedState state;
    const int size = chunk.Size();
    if (startPos < 0 || startPos > size)
    {
        problem = "it starts outside the data";
        return std::nullopt;
    }
    const int tail = tailStart(chunk, startPos);
    const bool legacySize = size - startPos == parameterCount * 8;
    if (tail >= 0 && !readTail(chunk, startPos, tail, state, problem))
    {
        // Values alone whose last bytes happen to look like a footer.
        if (!legacySize)
            return std::nullopt;
        // Drops what the failed attempt had filled in, so the chunk is read again below as values
        // alone.
        state = SavedState{};
    }
    else if (tail >= 0)
    {
        state.hasTail = true;
    }
    if (!state.hasTail)
    {
        if (!legacySize)
        {
            problem = "it holds " + std::to_string(size - startPos) + " bytes where " +
                      std::to_string(parameterCount) + " values take " +
                      std::to_string(parameterCount * 8);
            return std::nullopt;
        }
        readValues(chunk, startPos, parameterCount, state.values);
    }
    // Any eight bytes can be read as a double, so infinities and NaNs are caught here, for both
    // layouts.
    if (!allFinite(state))
    {
        problem = "it holds a value that is not a finite number";
        return std::nullopt;
    }
    return state;
}

} // namespace zorvane
