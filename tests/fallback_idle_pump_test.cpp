// The idle pump without a host run loop (as in a host whose editor is closed, or a headless
// one): it runs on a thread of its own every 20 ms, pauses while a host timer drives it, and
// keeps the product's widget requests and Csound's console drained while audio runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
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
using Clock = std::chrono::steady_clock;

// Polls until condition holds; false only when it still does not after a timeout long enough
// for a loaded machine, which only keeps a broken pump from hanging the test.
bool eventually(const std::function<bool()>& condition, Clock::duration timeout = 60s)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class CountingPlugin : public iplug::IPlugVST3
{
public:
    CountingPlugin() : iplug::IPlugVST3(iplug::InstanceInfo{}, iplug::Config{}) {}
    void ProcessBlock(iplug::sample**, iplug::sample**, int) override {}
    void OnIdle() override
    {
        lastThread = std::this_thread::get_id();
        lastSide = GetThreadSide();
        ++idles;
    }
    std::atomic<int> idles{0};
    std::atomic<std::thread::id> lastThread{};
    std::atomic<EThreadSide> lastSide{EThreadSide::kUndeclared};
};

iplug::vst3::FactoryDescription countingFactory()
{
    iplug::vst3::ClassDescription counting;
    counting.classId = {'C', 'o', 'u', 'n', 't', 'i', 'n', 'g',
                        'I', 'd', 'l', 'e', 'P', 'u', 'm', 'p'};
    counting.category = "Audio Module Class";
    counting.name = "Counting";
    counting.create = [](const iplug::InstanceInfo&) { return std::make_unique<CountingPlugin>(); };
    iplug::vst3::FactoryDescription description;
    description.classes = {counting};
    return description;
}

class OwnThread : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(instance.start(&context, 48000, 64, v::kSample64)); }
    CountingPlugin& plugin() { return pluginOf<CountingPlugin>(instance); }

    InProcessFactory factory{countingFactory()};
    vst3host::PlainContext context;
    vst3host::Instance instance{factory.get(), factory.classId()};
};

TEST_F(OwnThread, RunsThePumpEveryIntervalUntilTerminate)
{
    const auto start = Clock::now();
    const int first = plugin().idles;
    ASSERT_TRUE(eventually([&] { return plugin().idles >= first + 5; }));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LE(plugin().idles - first, elapsedMs / iplug::vst3::kIdleIntervalMs + 2)
        << "no faster than its interval";
    EXPECT_NE(plugin().lastThread.load(), std::this_thread::get_id());
    EXPECT_EQ(plugin().lastSide.load(), iplug::IPlugVST3::EThreadSide::kMain)
        << "the pump holds the main-side lock";

    instance.stop();
    const int stopped = plugin().idles;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(plugin().idles, stopped);
}

TEST_F(OwnThread, PausesWhileAHostTimerDrivesThePump)
{
    ASSERT_TRUE(eventually([&] { return plugin().idles > 0; }));
    auto& component = componentOf(instance);
    component.hostTimerAttached(true);
    component.hostTimerAttached(true);
    const int paused = plugin().idles;
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(plugin().idles, paused);

    component.onTimer(); // the host's timer
    EXPECT_EQ(plugin().idles, paused + 1);
    EXPECT_EQ(plugin().lastThread.load(), std::this_thread::get_id());

    component.hostTimerAttached(false);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(plugin().idles, paused + 1) << "one host timer is still there";
    component.hostTimerAttached(false);
    EXPECT_TRUE(eventually([&] { return plugin().idles >= paused + 3; }));
    EXPECT_NE(plugin().lastThread.load(), std::this_thread::get_id());
}

// The product, instantiated through its factory in this process.
class ProductWithoutHostTimer : public testing::Test
{
protected:
    explicit ProductWithoutHostTimer(const std::string& header, const std::string& instruments)
        : product(makeOrchestraCsd(
              sectionWith(R"({"type": "rotarySlider", "channel": "meter", "automatable": 0})"),
              instruments, header))
    {
    }

    ZorvaneProcessor& processor() { return pluginOf<ZorvaneProcessor>(*instance); }

    // Runs seconds of silence in blocks of frames; with realTime, no faster than real time.
    void run(double rate, int frames, double seconds, bool realTime)
    {
        std::vector<std::vector<double>> in(2, std::vector<double>(frames));
        std::vector<std::vector<double>> out(2, std::vector<double>(frames));
        const int blocks = static_cast<int>(std::lround(seconds * rate / frames));
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            ASSERT_EQ(instance->process(in, out, frames), v::kResultOk);
            if (realTime)
                std::this_thread::sleep_until(
                    start + std::chrono::duration<double>((b + 1) * frames / rate));
        }
    }

    // The first number of each log record that starts with prefix, or -1 for one whose rest
    // does not match the pattern.
    std::vector<long> recorded(const std::string& prefix, const std::string& rest) const
    {
        std::vector<long> numbers;
        std::istringstream log(product.logText());
        const std::regex pattern(rest);
        for (std::string line; std::getline(log, line);)
        {
            if (!line.starts_with(prefix))
                continue;
            const std::string tail = line.substr(prefix.size());
            std::smatch match;
            numbers.push_back(std::regex_match(tail, match, pattern) ? std::stol(match[1]) : -1);
        }
        return numbers;
    }

    TestProduct product;
    InProcessFactory factory{zorvane::describeFactory()};
    vst3host::PlainContext context;
    std::unique_ptr<vst3host::Instance> instance =
        std::make_unique<vst3host::Instance>(factory.get(), factory.classId());
};

class Setter : public ProductWithoutHostTimer
{
protected:
    // Every control period the setter moves the widget; every second the orchestra prints
    // the period and the widget value as the pump last published it.
    Setter()
        : ProductWithoutHostTimer("ksmps = 32\nnchnls = 2\n0dbfs = 1\n", R"(
instr 1
    kPeriod init 0
    kPeriod += 1
    zorvaneSetValue "meter", kPeriod
    kShown zorvaneGet "meter", "value"
    printks "meter %d shown %d\n", 1, kPeriod, kShown
endin
)")
    {
    }
};

TEST_F(Setter, RequestsAndPrintsAreTakenCareOfAsAudioRuns)
{
    ASSERT_TRUE(instance->start(&context, 48000, 480, v::kSample64));
    run(48000, 480, 4.0, false); // as fast as it goes
    const long periods = 4 * 48000 / 32;

    // The setter reports every 32nd value; the pump has merged the last one it sent.
    auto shown = [&]
    {
        const auto reader = processor().engine.widgetSnapshot.read();
        for (const auto& widget : reader.widgets())
            if (widget.value("channel", "") == "meter" && widget.contains("value"))
                return widget["value"].get<double>();
        return -1.0;
    };
    EXPECT_TRUE(eventually([&] { return shown() > periods - 32; })) << shown();
    EXPECT_LE(shown(), periods);
    EXPECT_EQ(processor().engine.opcodeQueue.size_approx(), 0u);

    // One whole record per printed line, one line per second of audio.
    const auto printed = [&] { return recorded("Zorvane INFO: meter", R"( (\d+) shown -?\d+)"); };
    EXPECT_TRUE(eventually([&] { return printed().size() >= 4; }));
    EXPECT_THAT(printed(), testing::ElementsAre(1, 1501, 3001, 4501));
}

class Chatter : public ProductWithoutHostTimer
{
protected:
    // A line every control period: 5,000 lines a second at 40 kHz.
    Chatter()
        : ProductWithoutHostTimer("ksmps = 8\nnchnls = 2\n0dbfs = 1\n", R"(
instr 1
    kLine init 0
    kLine += 1
    printks "line %d\n", 0, kLine
endin
)")
    {
    }
};

// Nothing here depends on how fast the machine is: a loaded one stalls the audio loop, which
// then catches up in a burst faster than the pump takes lines off the ring; those lines are
// counted all the same.
TEST_F(Chatter, KeepsToAThousandLinesASecondAndCountsTheRest)
{
    const auto start = Clock::now(); // before the first line, as the wait below is after the last
    ASSERT_TRUE(instance->start(&context, 40000, 400, v::kSample64));
    run(40000, 400, 3.0, true);
    // Csound's first pass makes the second control period's output: 14,999 passes.
    constexpr long printed = 3 * 5000 - 1;

    // The last second's count is written once that second is over.
    auto droppedTotal = [&]
    {
        long total = 0;
        for (long count : recorded("Zorvane INFO: Csound: ",
                                   R"((\d+) console messages dropped( \(\d+ of them did not fit )"
                                   R"(the console buffer\))?)"))
            total += count;
        return total;
    };
    const auto lines = [&] { return recorded("Zorvane INFO: line ", R"((\d+))"); };
    EXPECT_TRUE(eventually([&] { return long(lines().size()) + droppedTotal() == printed; }))
        << lines().size() << " written, " << droppedTotal() << " counted as dropped";
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    instance->stop();

    // A second's lines are written within a second of its first, so no more seconds than this
    // hold lines of the time taken, however long that was.
    const auto written = lines();
    EXPECT_LE(written.size(), static_cast<size_t>(1000 * (std::ceil(elapsed) + 1)))
        << "in " << elapsed << " s";
    // The first second's records are its first lines (Csound's start-up messages took a few):
    // the ring keeps the oldest text, and the limit drops only the lines after a thousand.
    ASSERT_GE(written.size(), 900u);
    for (size_t i = 0; i < 900; ++i)
        ASSERT_EQ(written[i], static_cast<long>(i + 1));
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(std::adjacent_find(written.begin(), written.end()), written.end()) << "no repeats";
}

} // namespace
