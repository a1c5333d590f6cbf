#pragma once
// A growable byte chunk used for saved state.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace iplug
{

class IByteChunk
{
public:
    // Appends the bytes; returns the new size.
    int PutBytes(const void* data, int size);
    // Copies size bytes from startPos; returns the position after them, or -1 when the
    // chunk is too short (nothing is copied then).
    int GetBytes(void* data, int size, int startPos) const;

    template <class T> int Put(const T* value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return PutBytes(value, static_cast<int>(sizeof(T)));
    }
    template <class T> int Get(T* value, int startPos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
    }

    int Size() const { return static_cast<int>(mBytes.size()); }
    void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }
    void Clear() { mBytes.clear(); }
    uint8_t* GetData() { return mBytes.data(); }
    const uint8_t* GetData() const { return mBytes.data(); }

private:
    std::vector<uint8_t> mBytes;
};

} // namespace iplug
