// A host makes and destroys instances for as long as it runs (a scan, every project loaded):
// each instance's Csound must leave the process's thread keys as it found them, or the host
// runs out of them ("pthread_key_create() failed") a few hundred instances later.
#include <pthread.h>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

namespace
{

using namespace zorvane_test;

// How many more thread keys the process can create now.
int freeThreadKeys()
{
    std::vector<pthread_key_t> keys;
    pthread_key_t key;
    while (pthread_key_create(&key, nullptr) == 0)
        keys.push_back(key);
    for (const pthread_key_t made : keys)
        pthread_key_delete(made);
    return static_cast<int>(keys.size());
}

TEST(ThreadKeys, AThousandInstancesLeaveTheKeyCountFlat)
{
    const TestProduct product(
        makeOrchestraCsd(sectionWith(""), "instr 1\na1, a2 ins\nouts a1, a2\nendin\n"));
    // The first instance loads what stays loaded for the process's life.
    product.host().reset();
    const int before = freeThreadKeys();
    ASSERT_GT(before, 0);
    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        auto host = product.host();
        ASSERT_TRUE(zorvaneOf(*host).engine.setUp) << cycle;
    }
    EXPECT_EQ(freeThreadKeys(), before);
}

} // namespace
