// The audio thread's waits and allocations, and how the widget opcodes, the idle pump and the
// snapshot publication grow with the widget count (instance creation and memory are
// bench/instances's, through the module's factory, as a host creates them). Every figure is a
// ratio of two measurements made side by side in this run, printed with its floor and target
// in one table; the program exits with 1 when a figure misses its target.
//
//   table load   longest ProcessBlock call while a 30 s stereo file (44.1 kHz, resampled) is
//                loaded into a table every second, over the longest call of the same run
//                without loads; real time, 64-frame blocks
//   zorvaneGet   one call's cost with 10,000 widgets over its cost with 10 (each the period
//                with 64 calls minus the same period without them)
//   pump         one request's cost in OnIdle with 10,000 widgets over 10 (32 requests per
//                OnIdle minus an OnIdle after the same periods without requests)
//   publish      the snapshot publication after one changed widget, 10,000 over 10
//   allocations  heap allocations (malloc family) on the audio thread per setter firing and
//                per Csound console message, over the same periods without them
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZorvaneCsoundCompat.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kKsmps = 16;
const std::vector<int> kGrowth = {10, 100, 1000, 10000};

fs::path home;

const char* const sliderDescriptor =
    R"({"type": "rotarySlider", "channel": "", "automatable": 0, "value": 0,
        "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01, "skew": 1},
        "bounds": {"left": 10, "top": 10, "width": 60, "height": 60},
        "colour": {"fill": "#93d200", "stroke": {"colour": "#222222", "width": 1}},
        "text": "Gain", "visible": 1, "active": 1, "popupText": "", "font": {"size": 12}})";
const char* const tableDescriptor =
    R"({"type": "genTable", "channel": "", "tableNumber": 1, "file": "",
        "range": {"start": 0, "end": -1}, "bounds": {"left": 0, "top": 0, "width": 400,
        "height": 100}, "samples": []})";

// Installs a product of widgetCount sliders (channels w0, w1, ...) and an optional table
// widget "wave" (table 5), and makes it the product the next instance loads.
void install(const std::string& product, int widgetCount, const std::string& instruments,
             bool withTable = false)
{
    const auto directory = home / "Library" / "ZorvaneAudio" / product;
    fs::create_directories(directory / "zorvane" / "widgets");
    std::string widgets = "[{\"type\": \"form\", \"size\": {\"width\": 400, \"height\": 200}}";
    for (int i = 0; i < widgetCount; ++i)
        widgets += ",\n {\"type\": \"rotarySlider\", \"channel\": \"w" + std::to_string(i) + "\"}";
    if (withTable)
        widgets += ",\n {\"type\": \"genTable\", \"channel\": \"wave\", \"tableNumber\": 5}";
    widgets += "]";
    std::ofstream(directory / (product + ".csd"))
        << "<Zorvane>\n"
        << widgets
        << "\n</Zorvane>\n<CsoundSynthesizer>\n<CsOptions>\n-n -d\n</CsOptions>\n"
           "<CsInstruments>\nsr = 48000\nksmps = "
        << kKsmps << "\nnchnls = 2\n0dbfs = 1\n"
        << instruments
        << "</CsInstruments>\n<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
    std::ofstream(directory / "zorvane" / "widgets" / "form.js")
        << "this.props = {\"type\": \"form\", \"channel\": \"\"};\n";
    std::ofstream(directory / "zorvane" / "widgets" / "rotarySlider.js")
        << "this.props = " << sliderDescriptor << ";\n";
    std::ofstream(directory / "zorvane" / "widgets" / "genTable.js")
        << "this.props = " << tableDescriptor << ";\n";
    zorvane::File::setBinaryFileNameOverride(product + ".so");
}

std::unique_ptr<ZorvaneProcessor> make(const std::string& product, int widgetCount,
                                       const std::string& instruments, bool withTable = false)
{
    install(product, widgetCount, instruments, withTable);
    auto plugin = std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{});
    if (plugin->engine.compileResult != 0)
    {
        std::fprintf(stderr, "%s: the orchestra does not compile\n", product.c_str());
        std::exit(2);
    }
    // As after the page has been loaded once: the pump makes scripts (dropped without a view).
    plugin->interfaceLoaded = true;
    return plugin;
}

struct Audio
{
    explicit Audio(int frames) : buffers(2, std::vector<double>(static_cast<size_t>(frames)))
    {
        pointers = {buffers[0].data(), buffers[1].data()};
    }
    void block(ZorvaneProcessor& plugin)
    {
        plugin.ProcessBlock(pointers.data(), pointers.data(), static_cast<int>(buffers[0].size()));
    }
    std::vector<std::vector<double>> buffers;
    std::vector<double*> pointers;
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// ---- growth series, timed by the benchmark library ----

std::string loopOf(const std::string& body)
{
    return "instr 1\nkI = 0\nwhile kI < 64 do\n" + body + "kI += 1\nod\nendin\n";
}

void getter(benchmark::State& state, bool withGetter)
{
    const int count = static_cast<int>(state.range(0));
    auto plugin =
        make("BenchGet" + std::to_string(count) + (withGetter ? "g" : "f"), count,
             loopOf(withGetter ? "kV zorvaneGet \"w3\", \"bounds.width\"\n" : "kV = kI\n"));
    Audio audio(kKsmps);
    for (auto _ : state)
        audio.block(*plugin);
}

void pump(benchmark::State& state, bool requests)
{
    const int count = static_cast<int>(state.range(0));
    auto plugin = make("BenchPump" + std::to_string(count) + (requests ? "r" : "f"), count,
                       std::string("instr 1\nkN init 0\nkN += 1\nzorvaneSet ") +
                           (requests ? "1" : "0") + ", \"w3\", \"bounds.width\", kN\nendin\n");
    Audio audio(kKsmps);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 32; ++i)
            audio.block(*plugin);
        state.ResumeTiming();
        plugin->OnIdle();
    }
}

void publish(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto plugin = make("BenchPublish" + std::to_string(count), count, "instr 1\nendin\n");
    auto& engine = plugin->engine;
    double width = 0;
    for (auto _ : state)
    {
        engine.widgets.edit(3)["bounds"]["width"] = ++width;
        engine.publishWidgetSnapshot();
    }
}

void registerGrowth()
{
    auto series = [](benchmark::internal::Benchmark* b)
    {
        for (int count : kGrowth)
            b->Arg(count);
        b->Unit(benchmark::kMicrosecond);
    };
    series(benchmark::RegisterBenchmark("get", getter, true));
    series(benchmark::RegisterBenchmark("get_floor", getter, false));
    series(benchmark::RegisterBenchmark("pump", pump, true));
    series(benchmark::RegisterBenchmark("pump_floor", pump, false));
    series(benchmark::RegisterBenchmark("publish", publish));
}

// Seconds per iteration of each run, by name ("get/10").
class Collector : public benchmark::ConsoleReporter
{
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// ---- the table load, in real time ----

std::string writeLongFile()
{
    const auto path = (home / "long.wav").string();
    constexpr int rate = 44100, seconds = 30;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        std::exit(2);
    std::vector<float> frames(2 * rate);
    for (int s = 0; s < seconds; ++s)
    {
        for (int i = 0; i < rate; ++i)
            frames[2 * i] = frames[2 * i + 1] = static_cast<float>((i % 100) / 100.0 - 0.5);
        sf_writef_float(file, frames.data(), rate);
    }
    sf_close(file);
    return path;
}

// The longest and the median ProcessBlock call of `seconds` of real-time audio in 64-frame
// blocks, the pump running every 10 ms on this thread; with loads, the orchestra asks for the
// file every second.
std::pair<double, double> processCalls(const std::string& file, bool loads, int seconds)
{
    auto plugin =
        make(loads ? "BenchTableLoads" : "BenchTableFloor", 10,
             std::string("instr 1\nkTrig metro 1\nzorvaneSet ") + (loads ? "kTrig" : "0") +
                 ", \"wave\", \"file\", \"" + file + "\"\nendin\n",
             true);
    constexpr int block = 64;
    const int blocks = seconds * 48000 / block;
    std::vector<double> durations(static_cast<size_t>(blocks));
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            Audio buffers(block);
            const auto period = std::chrono::nanoseconds(1'000'000'000LL * block / 48000);
            auto deadline = Clock::now();
            for (int i = 0; i < blocks; ++i)
            {
                const auto start = Clock::now();
                buffers.block(*plugin);
                durations[static_cast<size_t>(i)] =
                    std::chrono::duration<double>(Clock::now() - start).count();
                deadline += period;
                std::this_thread::sleep_until(deadline);
            }
            done = true;
        });
    while (!done.load())
    {
        plugin->OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    audio.join();
    plugin->OnIdle();
    // 30 s of stereo at the engine's rate, or the loads did not happen.
    if (loads && csoundTableLength(plugin->engine.csound, 5) != 2 * 30 * 48000)
    {
        std::fprintf(stderr, "the file did not reach table 5 (%d points)\n",
                     csoundTableLength(plugin->engine.csound, 5));
        std::exit(2);
    }
    // The first second starts Csound and warms the caches.
    durations.erase(durations.begin(), durations.begin() + 48000 / block);
    return {*std::max_element(durations.begin(), durations.end()), median(durations)};
}

// ---- allocations on the audio thread ----

double allocationsPerPeriod(const std::string& product, const std::string& instruments, int periods)
{
    auto plugin = make(product, 10, instruments);
    Audio audio(kKsmps);
    for (int i = 0; i < 2000; ++i)
    {
        audio.block(*plugin);
        if (i % 30 == 0)
            plugin->OnIdle();
    }
    plugin->OnIdle();
    long counted = 0;
    for (int i = 1; i <= periods; ++i)
    {
        {
            MallocCount count;
            audio.block(*plugin);
            counted += count.count();
        }
        if (i % 30 == 0)
            plugin->OnIdle();
    }
    return static_cast<double>(counted) / periods;
}

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/zorvane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    home = pattern;
    setenv("HOME", pattern, 1);

    registerGrowth();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // A figure whose runs were filtered out reads as nothing.
    auto at = [&](const std::string& name)
    {
        const auto found = collector.seconds.find(name);
        return found != collector.seconds.end() ? found->second : 0.0;
    };
    auto perGet = [&](int n)
    {
        const auto count = std::to_string(n);
        return (at("get/" + count) - at("get_floor/" + count)) / 64;
    };
    auto perRequest = [&](int n)
    {
        const auto count = std::to_string(n);
        return (at("pump/" + count) - at("pump_floor/" + count)) / 32;
    };

    std::printf("\ngrowth with the widget count (microseconds)\n%-28s", "widgets");
    for (int n : kGrowth)
        std::printf("%12d", n);
    std::printf("\n%-28s", "zorvaneGet per call");
    for (int n : kGrowth)
        std::printf("%12.3f", perGet(n) * 1e6);
    std::printf("\n%-28s", "pump per request");
    for (int n : kGrowth)
        std::printf("%12.3f", perRequest(n) * 1e6);
    std::printf("\n%-28s", "publish after one change");
    for (int n : kGrowth)
        std::printf("%12.3f", at("publish/" + std::to_string(n)) * 1e6);
    std::printf("\n");

    bench::Figures figures;
    figures.add("zorvaneGet per call, 10,000 vs 10 widgets", "itself at 10",
                perGet(10000) / perGet(10), 1.5);
    figures.add("pump per request, 10,000 vs 10 widgets", "itself at 10",
                perRequest(10000) / perRequest(10), 2);
    figures.add("snapshot publish after one change, 10,000 vs 10 widgets", "itself at 10",
                at("publish/10000") / at("publish/10"), 3);

    const auto file = writeLongFile();
    // Rounds alternate; a round's longest call is mostly the machine's scheduling, so the
    // figure compares the medians of the rounds' longest calls.
    std::vector<double> floorLongest, floorMedian, loadLongest, loadMedian;
    for (int round = 0; round < 3; ++round)
    {
        const auto [floorOfRound, floorMedianCall] = processCalls(file, false, 4);
        floorLongest.push_back(floorOfRound);
        floorMedian.push_back(floorMedianCall);
        const auto [longest, medianCall] = processCalls(file, true, 4);
        loadLongest.push_back(longest);
        loadMedian.push_back(medianCall);
    }
    const double longest = median(loadLongest), floorOfLongest = median(floorLongest);
    std::printf("\nProcessBlock, 64 frames in real time, per round: without loads longest %.3f ms, "
                "median %.4f ms (longest / median %.1f); a 30 s file loaded every second longest "
                "%.3f ms, median %.4f ms (longest / median %.1f)\n",
                floorOfLongest * 1e3, median(floorMedian) * 1e3,
                floorOfLongest / median(floorMedian), longest * 1e3, median(loadMedian) * 1e3,
                longest / median(loadMedian));
    figures.add("longest process, 30 s table file loaded every second",
                "longest of the same run without loads", longest / floorOfLongest, 2);

    constexpr int periods = 6000;
    const double floorAllocations =
        allocationsPerPeriod("BenchAllocFloor", "instr 1\nkN init 0\nkN += 1\nendin\n", periods);
    const double setterText = allocationsPerPeriod(
        "BenchAllocText", "instr 1\nzorvaneSet 1, \"w3\", \"text\", \"a label\"\nendin\n", periods);
    const double setterNumber = allocationsPerPeriod(
        "BenchAllocNumber",
        "instr 1\nkN init 0\nkN += 1\nzorvaneSet 1, \"w3\", \"value\", kN\nendin\n", periods);
    const double setterPath = allocationsPerPeriod(
        "BenchAllocPath",
        "instr 1\nkN init 0\nkN += 1\nzorvaneSet 1, \"w3\", \"bounds.width\", kN\nendin\n",
        periods);
    const double messages = allocationsPerPeriod(
        "BenchAllocMessage", "instr 1\nprintks \"console line\\n\", 0\nendin\n", periods);
    std::printf("\nallocations per control period on the audio thread: none %.3f, text setter "
                "%.3f, number setter %.3f, dotted-path setter %.3f, console message %.3f\n",
                floorAllocations, setterText, setterNumber, setterPath, messages);
    figures.add("audio-thread allocations per setter firing (text)", "0 (no setter)",
                setterText - floorAllocations, 3);
    figures.add("audio-thread allocations per setter firing (number)", "0 (no setter)",
                setterNumber - floorAllocations, 3);
    figures.add("audio-thread allocations per setter firing (dotted path)", "0 (no setter)",
                setterPath - floorAllocations, 3);
    figures.add("audio-thread allocations per Csound message", "0 (no message)",
                messages - floorAllocations, 0);
    fs::remove_all(home);
    return figures.report();
}
