#pragma once
// The IDs a host knows a plug-in's parameters by. Without keys a parameter's ID is its index.
// A plug-in that gives every parameter a stable key (a name that stays with the parameter
// across versions of the plug-in) gets IDs derived from the keys, so a host's automation
// follows the parameter, not its position. Derived IDs lie in [kFirstDerivedId,
// kDerivedIdEnd): clear of the indexes, which still name their parameters, and below the IDs
// the VST 3 binding gives its hidden MIDI controller parameters.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iplug
{

class ParamIdTable
{
public:
    static constexpr uint32_t kFirstDerivedId = 0x10000;
    static constexpr uint32_t kDerivedIdEnd = 0x40000000;

    // count parameters, each known by its index.
    void AssignIndexes(int count);
    // One parameter per key, in index order. A key's ID depends on the key alone unless two
    // keys meet at one ID; then the keys in text order (equal keys in index order) take it and
    // the following free IDs.
    void AssignFromKeys(const std::vector<std::string>& keys);

    int Count() const { return static_cast<int>(mIds.size()); }
    // The ID of the parameter at index; 0 when the index is out of range.
    uint32_t IdOf(int index) const;
    // The index of the parameter with the ID, or whose index the ID is; -1 when none. Safe
    // on any thread once assigned: it only reads.
    int IndexOf(uint32_t id) const;

    // The ID a key asks for before any collision is resolved.
    static uint32_t DeriveId(std::string_view key);

private:
    std::vector<uint32_t> mIds;                        // by index
    std::vector<std::pair<uint32_t, int>> mByIdSorted; // (id, index), sorted by id
};

} // namespace iplug
