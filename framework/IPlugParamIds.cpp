/*
 * Maps parameter indexes to host IDs and back. Either Assign method replaces both mIds and its
 * sorted mirror mByIdSorted; IdOf reads the first by position and IndexOf searches the second. No
 * lock is taken, so assignment must be finished before other threads look up IDs.
 */
#include "IPlugParamIds.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace iplug
{

namespace
{
constexpr uint32_t kDerivedIdSpan = ParamIdTable::kDerivedIdEnd - ParamIdTable::kFirstDerivedId;

// Wraps from the last derived ID, 0x3FFFFFFF, to the first, so probing stays inside the derived
// range.
uint32_t nextInRange(uint32_t id)
{
    return id + 1 == ParamIdTable::kDerivedIdEnd ? ParamIdTable::kFirstDerivedId : id + 1;
}
} // namespace

uint32_t ParamIdTable::DeriveId(std::string_view key)
{
    // 32-bit FNV-1a: fixed for good, since saved host projects hold the results.
    uint32_t hash = 2166136261u;
    for (const char c : key)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return kFirstDerivedId + hash % kDerivedIdSpan;
}

void ParamIdTable::AssignIndexes(int count)
{
    mIds.resize(static_cast<size_t>(std::max(0, count)));
    std::iota(mIds.begin(), mIds.end(), 0u);
    // Index IDs are already ascending, so this list needs no sort.
    mByIdSorted.clear();
    for (size_t i = 0; i < mIds.size(); ++i)
        mByIdSorted.emplace_back(mIds[i], static_cast<int>(i));
}

void ParamIdTable::AssignFromKeys(const std::vector<std::string>& keys)
{
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Collisions are settled in key order, so reordering parameters with distinct keys leaves
    // their IDs unchanged.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    mIds.assign(keys.size(), 0);
    std::unordered_set<uint32_t> taken;
    for (const size_t index : order)
    {
        uint32_t id = DeriveId(keys[index]);
        // If two keys both derive 0x20000, the earlier one keeps it and the other tries 0x20001,
        // and so on until an ID is free.
        while (!taken.insert(id).second)
            id = nextInRange(id);
        mIds[index] = id;
    }
    mByIdSorted.clear();
    for (size_t i = 0; i < mIds.size(); ++i)
        mByIdSorted.emplace_back(mIds[i], static_cast<int>(i));
    std::sort(mByIdSorted.begin(), mByIdSorted.end());
}

uint32_t ParamIdTable::IdOf(int index) const
{
    return index >= 0 && index < Count() ? mIds[static_cast<size_t>(index)] : 0;
}

int ParamIdTable::IndexOf(uint32_t id) const
{
    // -1 sorts before every real index, so the search stops at the pair with this ID if there is
    // one.
    const auto found =
        std::lower_bound(mByIdSorted.begin(), mByIdSorted.end(), std::pair<uint32_t, int>{id, -1});
    if (found != mByIdSorted.end() && found->first == id)
        return found->second;
    // Indexes keep naming parameters: hosts and projects that knew them by index.
    if (id < kFirstDerivedId && id < static_cast<uint32_t>(Count()))
        return static_cast<int>(id);
    return -1;
}

} // namespace iplug
