// ProcessBlock against the floor: a bare csoundPerformKsmps loop over the same orchestra that
// copies spin and spout directly. 60 s of stereo 48 kHz audio in 512-frame blocks of a heavier
// orchestra (filters, a reverb, an oscillator), measured side by side: what the plug-in adds
// to real work; also the heap allocations made on the audio thread after the first second of
// ProcessBlock. The fixed cost of a call is bench/vst3_process's, through the module's
// process(), where a host pays it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZorvaneCsoundCompat.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace
{

// The floor's --sample-rate option spells this rate out again, and the two must agree.
constexpr int kRate = 48000;
// Has to be a whole number of control periods, here 16 of 32 frames, because the floor's loop
// steps through a block by ksmps.
constexpr int kBlock = 512;
constexpr int kSeconds = 60;
// Integer division gives 93, so one measured second is 47,616 frames, for the plug-in and the
// floor alike.
constexpr int kBlocksPerSecond = kRate / kBlock;
constexpr int kChannels = 2;
// Three passes of 60 seconds yield 180 ratios.
constexpr int kRepeats = 3;

// The filters, reverb and oscillator make Csound's share of each period larger, so a fixed cost
// around it weighs less in the ratio; main sets a tighter target for it.
const char* const heavier = "instr 1\n"
                            "aL, aR ins\n"
                            "aL moogladder aL, 2000, 0.5\n"
                            "aR moogladder aR, 2000, 0.5\n"
                            "aRevL, aRevR reverbsc aL, aR, 0.8, 10000\n"
                            "aOsc vco2 0.1, 220\n"
                            "outs aL + aRevL * 0.3 + aOsc, aR + aRevR * 0.3 + aOsc\n"
                            "endin\n";

// The orchestra states no sample rate; the floor receives it as an option. "i1 0 z" keeps the note
// sounding through all the passes.
std::string csdFor(const char* instruments)
{
    return std::string("<Zorvane>\n[{\"type\": \"form\"}]\n</Zorvane>\n<CsoundSynthesizer>\n"
                       "<CsOptions>\n-n -d\n</CsOptions>\n<CsInstruments>\n"
                       "ksmps = 32\nnchnls = 2\n0dbfs = 1\n") +
           instruments +
           "</CsInstruments>\n<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n"
           "</CsoundSynthesizer>\n";
}

// Input and output are separate, so the input stays the same for every block and for both sides.
// The pointers are taken once the vectors have their final size; resizing a channel or copying a
// Signal would leave them pointing at other storage.
struct Signal
{
    std::vector<std::vector<double>> in;
    std::vector<std::vector<double>> out;
    std::vector<double*> inPointers;
    std::vector<double*> outPointers;
    Signal()
        : in(kChannels, std::vector<double>(kBlock)), out(kChannels, std::vector<double>(kBlock))
    {
        // Peaks at 0.5, half of 0dbfs. The channels differ by one radian: at i = 0 the left is 0
        // and the right about 0.42.
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                in[static_cast<size_t>(c)][static_cast<size_t>(i)] = 0.5 * std::sin(0.01 * i + c);
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The blocks of one second through ProcessBlock.
double secondThroughPlugin(ZorvaneProcessor& plugin, Signal& signal)
{
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocksPerSecond; ++block)
        plugin.ProcessBlock(signal.inPointers.data(), signal.outPointers.data(), kBlock);
    return secondsSince(start);
}

// The floor for one second: the same Csound work with nothing around it.
double secondThroughFloor(CSOUND* csound, Signal& signal)
{
    // Read from Csound instead of repeated here. This and the buffer pointers are fetched before
    // the clock starts, so only copying and performing are timed.
    const int ksmps = static_cast<int>(csoundGetKsmps(csound));
    double* spin = csoundGetSpin(csound);
    const MYFLT* spout = csoundGetSpout(csound);
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocksPerSecond; ++block)
    {
        // For 512 frames and a ksmps of 32 the offsets run from 0 to 480.
        for (int offset = 0; offset < kBlock; offset += ksmps)
        {
            // spin and spout are interleaved: the right channel of frame 3 is at 3 * 2 + 1 = 7.
            // spin must be filled before the period is performed, and spout is read after it.
            for (int i = 0; i < ksmps; ++i)
                for (int c = 0; c < kChannels; ++c)
                    spin[i * kChannels + c] = signal.inPointers[static_cast<size_t>(c)][offset + i];
            csoundPerformKsmps(csound);
            for (int i = 0; i < ksmps; ++i)
                for (int c = 0; c < kChannels; ++c)
                    signal.outPointers[static_cast<size_t>(c)][offset + i] =
                        spout[i * kChannels + c];
        }
    }
    return secondsSince(start);
}

// Host audio and the options have to be set before compiling. The message buffer keeps Csound's
// text off the terminal. The caller owns the result and must pass it to csoundDestroy.
CSOUND* makeFloorCsound(const std::string& csdPath)
{
    CSOUND* csound = csoundCreate(nullptr, nullptr);
    csoundSetHostAudioIO(csound);
    csoundCreateMessageBuffer(csound, 0);
    for (const char* option :
         {"-n", "-d", "-b0", "--sample-rate=48000.000000", "--nchnls=2", "--nchnls_i=2"})
        csoundSetOption(csound, option);
    const char* argv[] = {"csound", csdPath.c_str()};
    if (csoundCompile(csound, 2, argv) != 0 || csoundStart(csound) != 0)
    {
        std::fprintf(stderr, "the floor's orchestra does not compile\n");
        std::exit(1);
    }
    return csound;
}

// Runs one orchestra through both sides and adds two figures; target applies to the time ratio,
// while the allocation figure has a fixed target of 0.
void measure(const char* name, const char* instruments, double target,
             const std::filesystem::path& home, bench::Figures& figures)
{
    const std::string product = std::string("Bench") + name;
    const auto directory = home / "Library" / "ZorvaneAudio" / product;
    std::filesystem::create_directories(directory);
    // Both sides load this one file: the plug-in through its product name, the floor by path.
    const std::string csdPath = (directory / (product + ".csd")).string();
    std::ofstream(csdPath) << csdFor(instruments);
    // Comes before the constructor below, since the name decides which product the instance loads.
    zorvane::File::setBinaryFileNameOverride(product + ".so");

    ZorvaneProcessor plugin{iplug::InstanceInfo{}};
    if (plugin.engine.compileResult != 0)
    {
        std::fprintf(stderr, "%s: the orchestra does not compile\n", name);
        std::exit(1);
    }
    CSOUND* floor = makeFloorCsound(csdPath);
    // Shared by both sides, which run in turn, so each overwrites the other's output.
    Signal signal;

    // Seconds alternate between the two, so both meet the same load on a shared machine; the
    // ratio is the median of the per-second ratios over every repeat. Allocations are counted
    // on this (the audio) thread from the second second of the first pass on.
    std::vector<double> ratios;
    double total = 0.0;
    double totalFloor = 0.0;
    long allocationCount = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat)
    {
        for (int second = 0; second < kSeconds; ++second)
        {
            double pluginTime = 0.0;
            // Only the allocation count leaves out the first second; its time still enters the
            // ratios and totals.
            if (repeat > 0 || second > 0)
            {
                // Lives only around the plug-in's second, so the floor's allocations are not
                // counted. In all, 179 of the 180 seconds are.
                MallocCount count;
                pluginTime = secondThroughPlugin(plugin, signal);
                allocationCount += count.count();
            }
            else
                pluginTime = secondThroughPlugin(plugin, signal);
            const double floorTime = secondThroughFloor(floor, signal);
            ratios.push_back(pluginTime / floorTime);
            total += pluginTime;
            totalFloor += floorTime;
        }
    }
    // Of 180 ratios, index 90 is the upper of the two middle ones. A few seconds disturbed by
    // other load do not move it the way they would move a mean.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2),
                     ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    csoundDestroy(floor);
    // The totals cover all repeats, so dividing by kRepeats gives the time for one pass.
    std::printf("%-12s ProcessBlock %.3f s  floor %.3f s per 60 s  ratio %.3f  "
                "audio-thread allocations after the first second: %ld\n",
                name, total / kRepeats, totalFloor / kRepeats, ratio, allocationCount);
    figures.add(std::string("ProcessBlock, ") + name + ", 512-frame blocks, ksmps 32",
                "bare csoundPerformKsmps loop, direct copy", ratio, target);
    // The raw total, not a rate: a single allocation in those seconds already exceeds 0.
    figures.add(std::string("audio-thread allocations (malloc family), ") + name +
                    ", after the first second",
                "0", static_cast<double>(allocationCount), 0);
}

} // namespace

int main()
{
    char pattern[] = "/tmp/zorvane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path home = pattern;
    setenv("HOME", pattern, 1);
    // Csound's and the logger's start-up chatter goes to standard output; keep the results.
    std::fflush(stdout);
    std::printf("60 s of stereo 48 kHz audio in 512-frame blocks, %d times\n", kRepeats);
    bench::Figures figures;
    measure("heavier", heavier, 1.02, home, figures);
    std::filesystem::remove_all(home);
    return figures.report();
}
