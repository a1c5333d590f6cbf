/*
 * Appends raw bytes to a growing vector and copies them out by position; a caller chains reads by
 * passing each returned position as the next start, stopping at -1.
 */
#include "IPlugStructs.h"

namespace iplug
{

int IByteChunk::PutBytes(const void* data, int size)
{
    if (data && size > 0)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), bytes, bytes + size);
    }
    return Size();
}

int IByteChunk::GetBytes(void* data, int size, int startPos) const
{
    if (startPos < 0 || size < 0 || static_cast<long long>(startPos) + size > Size())
        return -1;
    if (size > 0)
        std::memcpy(data, mBytes.data() + startPos, static_cast<size_t>(size));
    return startPos + size;
}

} // namespace iplug
