// The idle pump draining zorvaneSet requests against the floor: for each request, one
// updateJson and one compact serialisation of the same widget. 10,000 requests made by a real
// note per round, rounds alternating with the floor; also the heap allocations per control
// period of a note that calls zorvaneSetValue every period.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZorvaneParser.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace
{

// A lower bound, not an exact count: each round plays periods until the queue holds at least this
// many, then works with the number it finds.
constexpr int kRequests = 10000;
// Includes the warm-up round, so six ratios reach the median.
constexpr int kRounds = 7;
// Has to equal the ksmps in csdFor, so that one ProcessBlock call performs one control period.
constexpr int kKsmps = 32;
// About 20 ms of control periods at 48 kHz: how often the host's idle timer drains the queue.
constexpr int kPeriodsPerIdle = 30;
// 15000 periods of 32 frames are 10 s at 48 kHz, and 500 drains at one per 30 periods, the last of
// them right after the last period.
constexpr int kAllocationPeriods = 15000;

const char* const sliderDescriptor =
    R"({"type": "rotarySlider", "channel": "", "automatable": 1, "value": 0,
        "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01, "skew": 1},
        "bounds": {"left": 10, "top": 10, "width": 60, "height": 60},
        "colour": {"fill": "#93d200", "stroke": {"colour": "#222222", "width": 1}},
        "text": "Gain", "visible": 1, "active": 1, "popupText": "", "font": {"size": 12}})";

// The order of the widgets matters: form is 0 and gain is 1, and the floor in drainAgainstFloor
// takes widgets.at(1) as the gain slider. The score's "i1 0 z" holds the note for the whole run,
// so the instrument executes in every period.
std::string csdFor(const std::string& instruments)
{
    return "<Zorvane>\n[{\"type\": \"form\", \"size\": {\"width\": 400, \"height\": 200}},\n"
           " {\"type\": \"rotarySlider\", \"channel\": \"gain\"},\n"
           " {\"type\": \"rotarySlider\", \"channel\": \"other\"}]\n</Zorvane>\n"
           "<CsoundSynthesizer>\n<CsOptions>\n-n -d\n</CsOptions>\n<CsInstruments>\n"
           "ksmps = 32\nnchnls = 2\n0dbfs = 1\n" +
           instruments +
           "</CsInstruments>\n<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n"
           "</CsoundSynthesizer>\n";
}

// Must run before the instance is constructed. The streams are temporaries, so each file is closed
// and complete at the end of its statement, and the name override set last selects this product
// for the next ZorvaneProcessor.
void install(const std::filesystem::path& home, const std::string& product,
             const std::string& instruments)
{
    const auto directory = home / "Library" / "ZorvaneAudio" / product;
    std::filesystem::create_directories(directory / "zorvane" / "widgets");
    std::ofstream(directory / (product + ".csd")) << csdFor(instruments);
    std::ofstream(directory / "zorvane" / "widgets" / "form.js")
        << "this.props = {\"type\": \"form\", \"channel\": \"\"};\n";
    std::ofstream(directory / "zorvane" / "widgets" / "rotarySlider.js")
        << "this.props = " << sliderDescriptor << ";\n";
    zorvane::File::setBinaryFileNameOverride(product + ".so");
}

struct Audio
{
    // Two channels of kKsmps samples; the 2 is a count. The pointers below are built from these
    // buffers, so this member must stay declared first, and a copied Audio would still point into
    // the original.
    std::vector<std::vector<double>> buffers{2, std::vector<double>(kKsmps)};
    std::vector<double*> pointers{buffers[0].data(), buffers[1].data()};
    // The same buffers serve as input and output, so each period reads what the previous one left
    // there.
    void period(ZorvaneProcessor& plugin)
    {
        plugin.ProcessBlock(pointers.data(), pointers.data(), kKsmps);
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because nth_element reorders it. The list must not be empty; with an even count the
// upper middle value is returned, index 3 of 6.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// Each round fills the queue by playing the note, times a single OnIdle over it, then times the
// same number of updates and serialisations on a copy of the widget.
void drainAgainstFloor(const std::filesystem::path& home, bench::Figures& figures)
{
    // kN grows by one per period, so successive requests carry different widths.
    install(home, "BenchQueue",
            "instr 1\nkN init 0\nkN += 1\nzorvaneSet 1, \"gain\", \"bounds.width\", kN\nendin\n");
    ZorvaneProcessor plugin{iplug::InstanceInfo{}};
    if (plugin.engine.compileResult != 0)
    {
        std::fprintf(stderr, "the orchestra does not compile\n");
        std::exit(1);
    }
    // As after the page has been loaded once: scripts are made (and dropped without a view).
    plugin.interfaceLoaded = true;
    Audio audio;

    std::vector<double> ratios;
    double pumpTotal = 0, floorTotal = 0;
    size_t drained = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        // OnIdle is not called while filling, so the requests pile up. Audio and pump share this
        // thread here, so no period runs between reading the size and draining.
        while (plugin.engine.opcodeQueue.size_approx() < kRequests)
            audio.period(plugin);
        const size_t queued = plugin.engine.opcodeQueue.size_approx();
        std::vector<nlohmann::json> incoming;
        incoming.reserve(queued);
        // Built before the clock starts, so the floor is not charged for constructing its input.
        for (size_t i = 0; i < queued; ++i)
            incoming.push_back({{"bounds", {{"width", static_cast<double>(i)}}}});

        auto start = std::chrono::steady_clock::now();
        plugin.OnIdle();
        const double pump = secondsSince(start);
        // What the one OnIdle call removed; the printed count is that of the last round.
        drained = queued - plugin.engine.opcodeQueue.size_approx();

        // A copy, so the floor's updates leave the plug-in's own widget as it was for the next
        // round.
        nlohmann::json widget = plugin.engine.widgets.at(1);
        size_t characters = 0;
        start = std::chrono::steady_clock::now();
        for (const auto& json : incoming)
        {
            zorvane::Parser::updateJson(widget, json, plugin.engine.widgets.size());
            // The replace handler substitutes invalid UTF-8 where the default would throw. Summing
            // the lengths and testing the sum below keeps the serialisation's result in use.
            characters +=
                widget.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
        }
        const double floor = secondsSince(start);
        if (characters == 0)
            std::exit(1);
        if (round > 0) // the first round warms caches and allocators
        {
            // A pump of 6 ms over a floor of 2 ms gives 3, just on the target.
            ratios.push_back(pump / floor);
            pumpTotal += pump;
            floorTotal += floor;
        }
    }
    const int measured = kRounds - 1;
    std::printf("OnIdle draining %zu zorvaneSet requests: %.2f ms, floor %.2f ms, median ratio "
                "%.2f (target <= 3)\n",
                drained, 1e3 * pumpTotal / measured, 1e3 * floorTotal / measured, median(ratios));
    figures.add("OnIdle draining 10,000 zorvaneSet requests (dotted path)",
                "updateJson and serialisation of the same widget", median(ratios), 3);
}

// Allocations on the audio thread per control period, with the pump draining every ~20 ms.
double allocationsPerPeriod(const std::filesystem::path& home, const std::string& product,
                            const std::string& instruments, long& records)
{
    install(home, product, instruments);
    ZorvaneProcessor plugin{iplug::InstanceInfo{}};
    if (plugin.engine.compileResult != 0)
    {
        std::fprintf(stderr, "%s: the orchestra does not compile\n", product.c_str());
        std::exit(1);
    }
    plugin.interfaceLoaded = true;
    Audio audio;
    // Warm up: the note starts and the queue reaches its working size.
    for (int i = 0; i < 3000; ++i)
    {
        audio.period(plugin);
        if (i % kPeriodsPerIdle == 0)
            plugin.OnIdle();
    }
    plugin.OnIdle();
    long counted = 0;
    records = 0;
    for (int i = 1; i <= kAllocationPeriods; ++i)
    {
        {
            // The inner scope ends before OnIdle, so the pump's own allocations stay out of the
            // count.
            MallocCount count;
            audio.period(plugin);
            counted += count.count();
        }
        if (i % kPeriodsPerIdle == 0)
        {
            // Read just before the drain, which empties what has gathered since the last one;
            // reading it afterwards would lose those records.
            records += static_cast<long>(plugin.engine.opcodeQueue.size_approx());
            plugin.OnIdle();
        }
    }
    // Picks up periods after the last drain, should kAllocationPeriods stop being a multiple of
    // kPeriodsPerIdle.
    records += static_cast<long>(plugin.engine.opcodeQueue.size_approx());
    return static_cast<double>(counted) / kAllocationPeriods;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/zorvane-bench-XXXXXX";
    // mkdtemp writes the final name into pattern itself, which is why it is a writable array and
    // can be used as the path afterwards.
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path home = pattern;
    // Set before the first instance exists, because install puts the products below this
    // directory.
    setenv("HOME", pattern, 1);
    std::fflush(stdout);

    bench::Figures figures;
    drainAgainstFloor(home, figures);

    long records = 0, baselineRecords = 0;
    const double withSetter = allocationsPerPeriod(
        home, "BenchSetValue",
        "instr 1\nkN init 0\nkN += 1\nzorvaneSetValue \"gain\", kN / 10000\nendin\n", records);
    // chnset writes the same values to the same channel, so subtracting this run leaves what the
    // setter adds.
    const double baseline = allocationsPerPeriod(
        home, "BenchBaseline", "instr 1\nkN init 0\nkN += 1\nchnset kN / 10000, \"gain\"\nendin\n",
        baselineRecords);
    std::printf("zorvaneSetValue every period: %.4f allocations per period over %d periods "
                "(%ld records, %.2f allocations per record); without it: %.4f (%ld records)\n",
                withSetter, kAllocationPeriods, records,
                records > 0 ? withSetter * kAllocationPeriods / static_cast<double>(records) : 0.0,
                baseline, baselineRecords);
    // With 2.5 allocations per period against 0.5 and 15000 records, this gives 2 per record.
    // Without records it becomes 1e9, far above the target, instead of a division by zero.
    const double perRecord =
        records > 0 ? (withSetter - baseline) * kAllocationPeriods / static_cast<double>(records)
                    : 1e9;
    figures.add("audio-thread allocations (malloc family) per zorvaneSetValue record",
                "0 (chnset in its place)", perRecord, 3);
    std::filesystem::remove_all(home);
    return figures.report();
}
