// An instance leaves the host's process alone: no signal handlers of Csound's replace the
// host's, and nothing is written to the host's standard output but log records.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

namespace
{

using namespace zorvane_test;

TEST(HostProcess, CreatingInstancesKeepsTheHostsSignalHandlers)
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGILL};
    struct sigaction before[std::size(signals)];
    for (size_t i = 0; i < std::size(signals); ++i)
        ASSERT_EQ(sigaction(signals[i], nullptr, &before[i]), 0);

    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\nendin\n"));
    auto first = product.host();
    auto second = product.host();
    ASSERT_TRUE(zorvaneOf(*first).engine.setUp);
    for (size_t i = 0; i < std::size(signals); ++i)
    {
        struct sigaction now
        {
        };
        ASSERT_EQ(sigaction(signals[i], nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, before[i].sa_handler) << "signal " << signals[i];
    }
}

} // namespace
