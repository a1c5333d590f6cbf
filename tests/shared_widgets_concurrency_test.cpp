// A product's parse and records shared by instances that hosts make, change and drop on
// several threads at once.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ParsedProduct.h"
#include "ProcessorFixtures.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane_test;

std::string productCsd()
{
    return makeOrchestraCsd(sectionWith(R"({"type": "rotarySlider", "channel": "level"},
                       {"type": "rotarySlider", "channel": "pan", "automatable": 0, "value": 0.25})"),
                            "instr 1\nendin\n");
}

TEST(SharedWidgetsConcurrency, ThreadsParsingOneProductAtOnceGetOneParse)
{
    TestProduct product(productCsd());
    const std::string csd = zorvane::File::getCsdFileAndPath();
    constexpr size_t kThreads = 6;
    std::vector<std::shared_ptr<const zorvane::ParsedProduct>> parses(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i]
            {
                while (!go.load())
                    std::this_thread::yield();
                parses[i] = zorvane::parseProduct(csd);
            });
    go = true;
    for (auto& thread : threads)
        thread.join();

    ASSERT_NE(parses[0], nullptr);
    EXPECT_EQ(parses[0]->widgets.size(), 3u);
    for (size_t i = 1; i < kThreads; ++i)
        EXPECT_EQ(parses[i], parses[0]) << i;
}

// While the main side of one instance changes a widget again and again, instances made and
// dropped on another thread get the product's records as parsed: the change never reaches
// them, nor do they disturb it.
TEST(SharedWidgetsConcurrency, InstancesMadeAndDroppedElsewhereLeaveAnInstancesChangesAlone)
{
    TestProduct product(productCsd());
    auto mine = product.make();
    ASSERT_EQ(mine->engine.widgets.size(), 3u);
    const nlohmann::json* form = &mine->engine.widgets[0];
    constexpr int kInstances = 8;
    std::atomic<int> changes{0}, made{0}, shared{0}, parsedValue{0};
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kInstances; ++i)
            {
                // Each instance is made while the widget keeps changing.
                while (changes.load() <= i)
                    std::this_thread::yield();
                auto other = product.make();
                ++made;
                if (&other->engine.widgets[0] == form)
                    ++shared;
                if (other->engine.widgets[2]["value"] == 0.25)
                    ++parsedValue;
            }
            done = true;
        });
    int last = 0;
    while (!done.load())
    {
        mine->engine.setWidgetNumber("pan", ++last);
        ++changes;
    }
    host.join();

    EXPECT_EQ(made.load(), kInstances);
    EXPECT_EQ(shared.load(), kInstances) << "every instance shares the parse's records";
    EXPECT_EQ(parsedValue.load(), kInstances);
    EXPECT_EQ(mine->engine.widgets[2]["value"], last);
    EXPECT_EQ(mine->engine.widgetSnapshot.read().at(2)["value"], last);
}

} // namespace
