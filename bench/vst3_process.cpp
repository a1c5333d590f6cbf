// What a host pays per process() call: the product module loaded from its installed bundle
// as a host loads it, a pass-through orchestra run through its IAudioProcessor::process at
// 32, 64, 256 and 1,024 frames per block, ksmps 16 and 64, 32- and 64-bit samples, against
// the floor: a bare Csound made from the same CSD (csoundCreate, compile, start) performing
// control periods and copying the host's buffers into spin and out of spout as the plug-in
// must. The two alternate A B B A in rounds of one second of audio each, so that both meet
// the same load; a figure is the median over the rounds of a round's ratio (both A over both
// B), the worst of the block sizes; the ratio of the fastest runs is printed beside it. Also
// the allocations (malloc family) inside process once it runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "VST3Host.h"
#include "ZorvaneCsoundCompat.h"

#include "support/BenchProduct.h"
#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace
{

namespace v = iplug::vst3;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kMaxBlock = 1024;
const int kBlockSizes[] = {32, 64, 256, 1024};
// A round's part: about one second of audio, a whole number of blocks of every size.
constexpr int kFramesPerPart = 48 * 1024;
constexpr int kWarmRounds = 5;
constexpr int kRounds = 61;

std::string passThroughCsd(int ksmps)
{
    return bench::csdText("[{\"type\": \"form\", \"pluginId\": \"Bp" + std::to_string(ksmps % 100) +
                              "\"}]",
                          "ksmps = " + std::to_string(ksmps) +
                              "\nnchnls = 2\n0dbfs = 1\ninstr 1\na1, a2 ins\nouts a1, a2\nendin\n");
}

template <class Sample> struct Buffers
{
    Buffers()
        : in(kChannels, std::vector<Sample>(kMaxBlock)),
          out(kChannels, std::vector<Sample>(kMaxBlock))
    {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kMaxBlock; ++i)
                in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    static_cast<Sample>(0.5 * std::sin(0.01 * i + c));
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
    }
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPointers, outPointers;
};

// The floor: Csound alone, started as the plug-in starts it (host audio, the host's rate and
// channel counts), performing a control period whenever the host's frames have filled one.
class BareCsound
{
public:
    explicit BareCsound(const std::string& csdPath)
    {
        csound = csoundCreate(nullptr, nullptr);
        csoundSetHostAudioIO(csound);
        csoundCreateMessageBuffer(csound, 0);
        for (const char* option :
             {"-n", "-d", "-b0", "--sample-rate=48000", "--nchnls=2", "--nchnls_i=2"})
            csoundSetOption(csound, option);
        const char* argv[] = {"csound", csdPath.c_str()};
        if (csoundCompile(csound, 2, argv) != 0 || csoundStart(csound) != 0)
            bench::fail("the floor's orchestra does not compile");
        ksmps = static_cast<int>(csoundGetKsmps(csound));
        position = ksmps;
        spin = csoundGetSpin(csound);
        spout = csoundGetSpout(csound);
    }
    ~BareCsound()
    {
        csoundDestroyMessageBuffer(csound);
        csoundSetMessageCallback(csound, [](CSOUND*, int, const char*, va_list) {});
        csoundDestroy(csound);
    }
    BareCsound(const BareCsound&) = delete;
    BareCsound& operator=(const BareCsound&) = delete;

    template <class Sample> void block(Sample** in, Sample** out, int frames)
    {
        for (int frame = 0; frame < frames;)
        {
            if (position == ksmps)
            {
                ended |= csoundPerformKsmps(csound) != 0;
                position = 0;
            }
            const int run = std::min(frames - frame, ksmps - position);
            for (int i = 0; i < run; ++i)
                for (int c = 0; c < kChannels; ++c)
                    spin[(position + i) * kChannels + c] = in[c][frame + i];
            for (int i = 0; i < run; ++i)
                for (int c = 0; c < kChannels; ++c)
                    out[c][frame + i] = static_cast<Sample>(spout[(position + i) * kChannels + c]);
            frame += run;
            position += run;
        }
    }

    // Csound stopped performing (a floor that performs nothing would flatter the plug-in).
    bool hasEnded() const { return ended; }

private:
    CSOUND* csound = nullptr;
    bool ended = false;
    int ksmps = 0;
    int position = 0;
    double* spin = nullptr;
    const double* spout = nullptr;
};

// The host's side of one block: buses and process data made once, as a host keeps them.
template <class Sample> struct HostBlock
{
    HostBlock(Buffers<Sample>& buffers, int frames)
    {
        inBus.numChannels = kChannels;
        outBus.numChannels = kChannels;
        if constexpr (std::is_same_v<Sample, double>)
        {
            inBus.channelBuffers64 = buffers.inPointers.data();
            outBus.channelBuffers64 = buffers.outPointers.data();
            data.symbolicSampleSize = v::kSample64;
        }
        else
        {
            inBus.channelBuffers32 = buffers.inPointers.data();
            outBus.channelBuffers32 = buffers.outPointers.data();
            data.symbolicSampleSize = v::kSample32;
        }
        data.processMode = v::kRealtime;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    v::AudioBusBuffers inBus{};
    v::AudioBusBuffers outBus{};
    v::ProcessData data{};
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

template <class Function> double timed(int blocks, Function&& block)
{
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b)
        block();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Comparison
{
    double medianRatio = 0;  // the figure
    double fastestRatio = 0; // the fastest module part over the fastest floor part
    double moduleSeconds = 0;
    double floorSeconds = 0; // per second of audio, medians
};

template <class Sample>
Comparison compare(v::IAudioProcessor& processor, BareCsound& bare, int frames)
{
    Buffers<Sample> buffers;
    HostBlock<Sample> host(buffers, frames);
    const int blocks = kFramesPerPart / frames;
    auto module = [&] { return timed(blocks, [&] { processor.process(host.data); }); };
    auto floor = [&]
    {
        return timed(
            blocks,
            [&] { bare.block(buffers.inPointers.data(), buffers.outPointers.data(), frames); });
    };
    std::vector<double> ratios, moduleParts, floorParts;
    for (int round = 0; round < kWarmRounds + kRounds; ++round)
    {
        const double a1 = module();
        const double b1 = floor();
        const double b2 = floor();
        // What the floor left in the output: the input, a control period late.
        if (bare.hasEnded() || buffers.out[0][static_cast<size_t>(frames - 1)] == 0)
            bench::fail("the floor's Csound passes no audio through");
        const double a2 = module();
        if (round < kWarmRounds)
            continue;
        ratios.push_back((a1 + a2) / (b1 + b2));
        moduleParts.insert(moduleParts.end(), {a1, a2});
        floorParts.insert(floorParts.end(), {b1, b2});
    }
    const double audioSeconds = static_cast<double>(kFramesPerPart) / kRate;
    return {median(ratios),
            *std::min_element(moduleParts.begin(), moduleParts.end()) /
                *std::min_element(floorParts.begin(), floorParts.end()),
            median(moduleParts) / audioSeconds, median(floorParts) / audioSeconds};
}

// Allocations inside process over a second of audio at each block size, once it runs.
template <class Sample> long allocationsInProcess(v::IAudioProcessor& processor)
{
    Buffers<Sample> buffers;
    long allocations = 0;
    for (int frames : kBlockSizes)
    {
        HostBlock<Sample> host(buffers, frames);
        for (int b = 0; b < kFramesPerPart / frames; ++b)
            processor.process(host.data);
        MallocCount count;
        for (int b = 0; b < kFramesPerPart / frames; ++b)
            processor.process(host.data);
        allocations += count.count();
    }
    return allocations;
}

template <class Sample>
void measure(vst3host::Instance& instance, BareCsound& bare, int ksmps, bench::Figures& figures)
{
    constexpr bool wide = std::is_same_v<Sample, double>;
    const char* label = wide ? "64-bit" : "32-bit";
    if (!instance.activate(kRate, kMaxBlock, wide ? v::kSample64 : v::kSample32))
        bench::fail(std::string("the module does not start for ") + label + " samples");
    // Timed only once the orchestra plays: an instance still waiting for Csound returns
    // silence, and cheaply.
    {
        Buffers<Sample> probe;
        HostBlock<Sample> host(probe, 256);
        bool passing = false;
        for (int b = 0; b < kRate * 10 / 256 && !passing; ++b)
        {
            instance.processor->process(host.data);
            passing = std::any_of(probe.out[0].begin(), probe.out[0].begin() + 256,
                                  [](Sample sample) { return sample != 0; });
        }
        if (!passing)
            bench::fail(std::string("the module's instance passes no audio through (") + label +
                        ")");
    }
    double worst = 0;
    for (int frames : kBlockSizes)
    {
        const auto result = compare<Sample>(*instance.processor, bare, frames);
        std::printf("  %s, ksmps %2d, %4d-frame blocks: process %.3f ms, floor %.3f ms per "
                    "second of audio; ratio %.3f (median of rounds), %.3f (fastest parts)\n",
                    label, ksmps, frames, result.moduleSeconds * 1e3, result.floorSeconds * 1e3,
                    result.medianRatio, result.fastestRatio);
        worst = std::max(worst, result.medianRatio);
    }
    figures.add(std::string("VST 3 process(), ") + label + ", ksmps " + std::to_string(ksmps) +
                    ", pass-through, worst of blocks 32..1024",
                "bare Csound loop, same CSD and copy", worst, ksmps == 16 ? 1.05 : 1.08);
    figures.add(std::string("allocations (malloc family) in VST 3 process(), ") + label +
                    ", ksmps " + std::to_string(ksmps),
                "0", static_cast<double>(allocationsInProcess<Sample>(*instance.processor)), 0);
    instance.processor->setProcessing(0);
    instance.component->setActive(0);
}

} // namespace

int main()
{
    bench::BenchHome home;
    bench::Figures figures;
    std::fflush(stdout);
    std::printf("VST 3 process() over a bare Csound loop, pass-through, 48 kHz, A B B A rounds "
                "of %.2f s of audio each:\n",
                static_cast<double>(kFramesPerPart) / kRate);
    for (int ksmps : {16, 64})
    {
        const auto product =
            bench::installProduct(home, "BenchPass" + std::to_string(ksmps), passThroughCsd(ksmps));
        vst3host::LoadedModule module(product.module);
        if (!module.ok())
            bench::fail(module.error());
        v::PClassInfo info{};
        module.factory->getClassInfo(0, &info);
        long creationAllocations = 0;
        std::unique_ptr<vst3host::Instance> instance;
        {
            MallocCount count;
            instance = std::make_unique<vst3host::Instance>(module.factory, info.cid);
            creationAllocations = count.count();
        }
        // The counter must see what the module allocates, or its zero in process means nothing.
        if (creationAllocations == 0)
            bench::fail("the allocation counter does not see the module's allocations");
        vst3host::PlainContext context;
        if (!instance->ok() || !instance->initialize(&context))
            bench::fail("the module's instance does not start");
        BareCsound bare(product.csd.string());
        measure<float>(*instance, bare, ksmps, figures);
        measure<double>(*instance, bare, ksmps, figures);
        instance.reset();
    }
    return figures.report();
}
