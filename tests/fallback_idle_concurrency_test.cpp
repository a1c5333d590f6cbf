// The idle pump on its own thread (no host run loop) while the host's main thread saves,
// restores and sets parameters and an audio thread runs automation through the product: the
// main-side lock serialises the pump with the main thread, and the audio thread takes none.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InProcessFactory.h"
#include "ProcessorFixtures.h"
#include "ZorvaneModule.h"

namespace
{

using namespace zorvane_test;
using namespace std::chrono_literals;
namespace v = iplug::vst3;

TEST(FallbackIdleConcurrency, PumpMeetsMainThreadCallsAndAudio)
{
    // "gain" is the one host parameter; the orchestra moves "meter" every control period and
    // prints ten times a second.
    TestProduct product(makeOrchestraCsd(sectionWith(R"({"type": "rotarySlider", "channel": "gain"},
                       {"type": "rotarySlider", "channel": "meter", "automatable": 0})"),
                                         R"(
instr 1
    kGain chnget "gain"
    kPeriod init 0
    kPeriod += 1
    zorvaneSetValue "meter", kPeriod * kGain
    printks "gain %f\n", 0.1, kGain
endin
)"));
    InProcessFactory factory(zorvane::describeFactory());
    vst3host::PlainContext context;
    // Made on the thread that then runs its audio, as some hosts do: only the sides the binding
    // declares tell the plug-in where it may touch its widget list.
    std::unique_ptr<vst3host::Instance> made;
    std::atomic<bool> ready{false};
    std::atomic<bool> audioDone{false};
    std::atomic<int> rounds{0};
    // The orchestra's print in the log: the pump has drained the console while audio ran.
    const auto pumped = [&]
    { return product.logText().find("Zorvane INFO: gain ") != std::string::npos; };
    std::thread audio(
        [&]
        {
            made = std::make_unique<vst3host::Instance>(factory.get(), factory.classId());
            const bool started = made->start(&context, 48000, 64, v::kSample64);
            ready = true;
            std::vector<std::vector<double>> in(2, std::vector<double>(64, 0.1));
            std::vector<std::vector<double>> out(2, std::vector<double>(64));
            // Until the main thread and the pump have both had many turns meanwhile, however
            // the machine shares its time among the three threads.
            bool overlapped = false;
            for (int block = 0; started && (block < 3000 || !overlapped); ++block)
            {
                if (block % 256 == 0)
                    overlapped = rounds.load() >= 50 && pumped();
                vst3host::ParameterChanges changes;
                if (block % 8 == 0)
                    changes.add(0, 0, (block % 100) / 100.0);
                made->process(in, out, 64, &changes);
            }
            audioDone = true;
        });
    while (!ready)
        std::this_thread::sleep_for(1ms);
    vst3host::Instance& instance = *made;
    auto& processor = pluginOf<ZorvaneProcessor>(instance);
    EXPECT_EQ(processor.engine.parameterCount, 1);

    while (!audioDone)
    {
        instance.controller->setParamNormalized(0, (rounds % 10) / 10.0);
        v::String128 text{};
        instance.controller->getParamStringByValue(0, instance.controller->getParamNormalized(0),
                                                   text);
        EXPECT_EQ(instance.loadState(instance.saveState()), v::kResultOk);
        ++rounds;
        std::this_thread::sleep_for(1ms);
    }
    audio.join();

    // The pump kept going all along: the queue is empty, the prints are in the log.
    const double gain = 0.25; // on a step of the gain
    std::vector<uint8_t> saved(sizeof(gain));
    std::memcpy(saved.data(), &gain, sizeof(gain));
    EXPECT_EQ(instance.loadState(saved), v::kResultOk);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(0), gain);
    // Only a pump that stopped takes this long.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (processor.engine.opcodeQueue.size_approx() > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(processor.engine.opcodeQueue.size_approx(), 0u);
    instance.stop();
    EXPECT_THAT(product.logText(), testing::HasSubstr("Zorvane INFO: gain "));
    EXPECT_GE(rounds.load(), 50) << "the main thread's calls overlapped the audio";
}

} // namespace
