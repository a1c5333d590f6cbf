// Parameter IDs derived from stable keys: the same key keeps its ID whatever else the plug-in
// has, collisions are resolved apart from position, and indexes still name parameters.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IPlugParamIds.h"

namespace
{

using iplug::ParamIdTable;

// Two different keys that ask for the same ID.
std::pair<std::string, std::string> collidingKeys()
{
    std::map<uint32_t, std::string> seen;
    for (int i = 0;; ++i)
    {
        const std::string key = "k" + std::to_string(i);
        const auto [found, inserted] = seen.emplace(ParamIdTable::DeriveId(key), key);
        if (!inserted)
            return {found->second, key};
    }
}

TEST(ParamIds, DerivedIdsDependOnTheKeyAloneAndStayInTheirRange)
{
    // Saved host projects hold these numbers: the derivation never changes.
    EXPECT_EQ(ParamIdTable::DeriveId("gain"), 0x1b5526feu);

    ParamIdTable before;
    before.AssignFromKeys({"gain", "rate", "depth"});
    ParamIdTable after; // a later version inserted a parameter before "rate"
    after.AssignFromKeys({"gain", "mix", "rate", "depth"});
    EXPECT_EQ(after.IdOf(0), before.IdOf(0));
    EXPECT_EQ(after.IdOf(2), before.IdOf(1));
    EXPECT_EQ(after.IdOf(3), before.IdOf(2));
    for (int i = 0; i < after.Count(); ++i)
    {
        EXPECT_GE(after.IdOf(i), ParamIdTable::kFirstDerivedId);
        EXPECT_LT(after.IdOf(i), ParamIdTable::kDerivedIdEnd); // below 2^31 and the MIDI IDs
        EXPECT_EQ(after.IndexOf(after.IdOf(i)), i);
    }
}

TEST(ParamIds, CollidingAndEqualKeysGetDistinctIdsIndependentOfPosition)
{
    const auto [first, second] = collidingKeys();
    ASSERT_EQ(ParamIdTable::DeriveId(first), ParamIdTable::DeriveId(second));
    ParamIdTable forward;
    forward.AssignFromKeys({first, "other", second});
    ParamIdTable backward;
    backward.AssignFromKeys({second, first});
    EXPECT_NE(forward.IdOf(0), forward.IdOf(2));
    EXPECT_EQ(forward.IdOf(0), backward.IdOf(1));
    EXPECT_EQ(forward.IdOf(2), backward.IdOf(0));

    ParamIdTable same;
    same.AssignFromKeys({"level", "level", "level"});
    const std::set<uint32_t> ids{same.IdOf(0), same.IdOf(1), same.IdOf(2)};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(same.IdOf(0), ParamIdTable::DeriveId("level"));
}

TEST(ParamIds, IndexesStillNameParametersAndUnknownIdsNone)
{
    ParamIdTable keyed;
    keyed.AssignFromKeys({"a", "b"});
    EXPECT_EQ(keyed.IndexOf(0), 0);
    EXPECT_EQ(keyed.IndexOf(1), 1);
    EXPECT_EQ(keyed.IndexOf(2), -1);
    EXPECT_EQ(keyed.IndexOf(0x40000000), -1);
    EXPECT_EQ(keyed.IdOf(2), 0u);

    ParamIdTable plain;
    plain.AssignIndexes(3);
    EXPECT_EQ(plain.IdOf(2), 2u);
    EXPECT_EQ(plain.IndexOf(2), 2);
    EXPECT_EQ(plain.IndexOf(3), -1);
}

} // namespace
