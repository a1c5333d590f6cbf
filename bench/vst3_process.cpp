// The VST 3 binding's cost: 600 s of stereo 48 kHz audio in 512-frame blocks through the
// product module's IAudioProcessor::process (the module loaded with dlopen from an installed
// bundle, as a host loads it) and, in the same run, through ZorvaneProcessor::ProcessBlock
// directly, for the same pass-through orchestra. Seconds alternate between the two; the
// printed ratio is the median of the per-second ratios (target: at most 1.02); also the
// allocations inside process.
#include <dlfcn.h>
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

#include "ZorvaneInstall.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "vst3/VST3AudioProcessor.h"
#include "vst3/VST3Component.h"
#include "vst3/VST3PluginBase.h"

#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace fs = std::filesystem;
namespace v = iplug::vst3;

namespace
{

constexpr int kRate = 48000;
constexpr int kBlock = 512;
// Pass-through costs little: many seconds make the median of their ratios steady.
constexpr int kSeconds = 600;
// Integer division: 48000 / 512 is 93.75, so a "second" here is 93 blocks, or 47616 frames. Both
// sides run the same 93 blocks, which keeps their times comparable.
constexpr int kBlocksPerSecond = kRate / kBlock;
constexpr int kChannels = 2;
const char* const kProduct = "BenchVst3";

// The orchestra copies its two inputs to its two outputs. Its nchnls must agree with kChannels,
// and ksmps = 32 divides a 512-frame block into exactly 16 control cycles. The z durations keep
// the score and instrument 1 running for the whole benchmark; if the note ended, later seconds
// would measure silence.
const char* const kCsd = "<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \"Bnch\"}]\n</Zorvane>\n"
                         "<CsoundSynthesizer>\n<CsOptions>\n-n -d\n</CsOptions>\n"
                         "<CsInstruments>\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"
                         "instr 1\na1, a2 ins\nouts a1, a2\nendin\n</CsInstruments>\n"
                         "<CsScore>\nf0 z\ni1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";

// Leaves through std::exit, which destroys no local objects, so it can be called from a half-built
// ModuleInstance without its destructor meeting null pointers.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "bench_vst3_process: %s\n", message.c_str());
    std::exit(1);
}

// Planar test buffers with the pointer arrays that process and ProcessBlock take. The pointers
// refer to this object's own vectors, so the buffers must not be resized, and a copied Signal
// would still point into the original.
template <class Sample> struct Signal
{
    std::vector<std::vector<Sample>> in;
    std::vector<std::vector<Sample>> out;
    std::vector<Sample*> inPointers;
    std::vector<Sample*> outPointers;
    Signal()
        : in(kChannels, std::vector<Sample>(kBlock)), out(kChannels, std::vector<Sample>(kBlock))
    {
        // One block is filled once and replayed for every call, so generating the signal costs
        // nothing while timing. The channel number shifts the phase by one radian, so the channels
        // differ, and the 0.5 peak stays below the orchestra's full scale of 1.
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                in[c][i] = static_cast<Sample>(0.5 * std::sin(0.01 * i + c));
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

// The product module, loaded and instantiated as a host does.
struct ModuleInstance
{
    void* handle = nullptr;
    v::IPluginFactory* factory = nullptr;
    v::IComponent* component = nullptr;
    v::IAudioProcessor* processor = nullptr;

    explicit ModuleInstance(const std::string& path)
    {
        // RTLD_NOW resolves the module's functions here instead of at their first call, which
        // could fall inside a timed loop. RTLD_LOCAL keeps its symbols from serving libraries
        // loaded later.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            fail(dlerror());
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        auto getFactory =
            reinterpret_cast<v::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        // The order of the operands matters: both symbols are checked before use, and ModuleEntry
        // must succeed before the factory is asked for. The last operand also stores the factory.
        if (!entry || !getFactory || !entry(handle) || !(factory = getFactory()))
            fail("the module has no factory");
        v::PClassInfo info{};
        void* obj = nullptr;
        // Takes the first class the factory lists and asks for it as an IComponent, so the
        // product's processor must be at index 0.
        if (factory->getClassInfo(0, &info) != v::kResultOk ||
            factory->createInstance(info.cid, v::IComponent::iid.bytes, &obj) != v::kResultOk)
            fail("the module's class cannot be created");
        component = static_cast<v::IComponent*>(obj);
        // The query yields a second reference to be released on its own, which is why the
        // destructor releases both processor and component.
        if (component->queryInterface(v::IAudioProcessor::iid.bytes, &obj) != v::kResultOk)
            fail("no audio processor");
        processor = static_cast<v::IAudioProcessor*>(obj);
    }

    // Follows the host's order: initialise, set the format while inactive, activate, then start
    // processing. The chain stops at the first step that fails and returns false without undoing
    // the earlier ones.
    bool start(v::int32 sampleSize)
    {
        v::ProcessSetup setup{v::kRealtime, sampleSize, kBlock, static_cast<double>(kRate)};
        return component->initialize(nullptr) == v::kResultOk &&
               processor->setupProcessing(setup) == v::kResultOk &&
               component->setActive(1) == v::kResultOk &&
               processor->setProcessing(1) == v::kResultOk;
    }

    void stop()
    {
        // Undoes the steps of start() in reverse.
        processor->setProcessing(0);
        component->setActive(0);
        component->terminate();
    }

    ~ModuleInstance()
    {
        // The interfaces' code lives in the module, so they are all released before ModuleExit and
        // dlclose; a release after dlclose would call unmapped code. A module without ModuleExit
        // is just closed.
        processor->release();
        component->release();
        factory->release();
        if (auto exitModule = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
            exitModule();
        dlclose(handle);
    }
};

// Allocations (malloc family) on this thread inside process, counted when count is set.
template <class Sample>
double secondThroughModule(ModuleInstance& module, Signal<Sample>& signal, long* allocations)
{
    v::AudioBusBuffers inBus{};
    v::AudioBusBuffers outBus{};
    inBus.numChannels = kChannels;
    outBus.numChannels = kChannels;
    v::ProcessData data{};
    // This has to be a compile-time choice: the two fields take pointers of different types, so
    // the branch for the other sample type would not compile.
    if constexpr (std::is_same_v<Sample, double>)
    {
        inBus.channelBuffers64 = signal.inPointers.data();
        outBus.channelBuffers64 = signal.outPointers.data();
        data.symbolicSampleSize = v::kSample64;
    }
    else
    {
        inBus.channelBuffers32 = signal.inPointers.data();
        outBus.channelBuffers32 = signal.outPointers.data();
        data.symbolicSampleSize = v::kSample32;
    }
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    // The clock starts after the buffers are described, so only the calls to process, and the
    // little counting work around them, are timed.
    const auto start = std::chrono::steady_clock::now();
    if (allocations != nullptr)
    {
        // Constructing the counter zeroes it, so each second's count is added to the caller's
        // total. Its scope ends right after the loop, which keeps allocations elsewhere in the
        // benchmark out of the figure.
        MallocCount count;
        for (int block = 0; block < kBlocksPerSecond; ++block)
            module.processor->process(data);
        *allocations += count.count();
    }
    else
        for (int block = 0; block < kBlocksPerSecond; ++block)
            module.processor->process(data);
    return secondsSince(start);
}

// The direct side of the comparison, with the same block count and size as secondThroughModule.
// ProcessBlock is given double buffers even when the module runs with 32-bit samples.
double secondThroughPlugin(ZorvaneProcessor& plugin, Signal<double>& signal)
{
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocksPerSecond; ++block)
        plugin.ProcessBlock(signal.inPointers.data(), signal.outPointers.data(), kBlock);
    return secondsSince(start);
}

// Runs the two sides alternately and records two figures, the time ratio and the allocation count.
// For float the reference is still the 64-bit ProcessBlock, so any cost of handling 32-bit samples
// counts against the module.
template <class Sample>
void medianRatio(ModuleInstance& module, ZorvaneProcessor& plugin, const char* label,
                 bench::Figures& figures)
{
    Signal<Sample> moduleSignal;
    Signal<double> pluginSignal;
    std::vector<double> ratios;
    double moduleTotal = 0.0;
    double pluginTotal = 0.0;
    long allocations = 0;
    for (int second = 0; second < kSeconds; ++second)
    {
        // The first second starts the instance's processing.
        const double moduleTime =
            secondThroughModule(module, moduleSignal, second > 0 ? &allocations : nullptr);
        const double pluginTime = secondThroughPlugin(plugin, pluginSignal);
        // Dividing within one second cancels a slowdown that covers both halves: 2.04 ms against
        // 2.00 ms gives 1.02, and so does 4.08 against 4.00.
        ratios.push_back(moduleTime / pluginTime);
        moduleTotal += moduleTime;
        pluginTotal += pluginTime;
    }
    // Only the middle element needs its sorted place, so a full sort is avoided. With 600 ratios
    // this is index 300, the upper of the two middle values.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("%s: %d s of audio: VST 3 process %.3f s, ProcessBlock %.3f s, ratio %.3f "
                "(median per second), allocations in process after the first second: %ld\n",
                label, kSeconds, moduleTotal, pluginTotal, median, allocations);
    figures.add(std::string("VST 3 process, ") + label + ", 512-frame blocks",
                "ProcessBlock directly, same orchestra", median, 1.02);
    // Here the ratio column carries a plain count. Against a target of 0, a single allocation
    // marks the figure as missed and makes the program exit with 1.
    figures.add(std::string("allocations (malloc family) in VST 3 process, ") + label, "0",
                static_cast<double>(allocations), 0);
}

} // namespace

int main()
{
    // The process id keeps simultaneous runs apart. Ids are reused, so a directory left by an
    // earlier run is removed before this one is created.
    const fs::path home =
        fs::temp_directory_path() / ("zorvane_bench_vst3_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "product");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the install below.
    std::ofstream(home / "product" / (std::string(kProduct) + ".csd")) << kCsd;
    // Set before the install and before either instance exists, so that whatever they look up
    // through HOME falls inside the scratch directory.
    setenv("HOME", home.c_str(), 1);

    zorvane::Install::Request request;
    request.name = kProduct;
    request.modulePath = ZORVANE_MODULE;
    request.productDir = (home / "product").string();
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    if (!installed.ok)
        fail(installed.message);

    zorvane::File::setBinaryFileNameOverride(std::string(kProduct) + ".so");
    ZorvaneProcessor plugin{iplug::InstanceInfo{}};
    plugin.HostSetProcessing(kRate, kBlock);
    bench::Figures figures;
    // Checked before anything is timed: a processor without a running orchestra would make the
    // reference meaninglessly fast.
    if (plugin.engine.compileResult != 0)
        fail("the orchestra does not compile");
    {
        // The enclosing block unloads the module before the directory holding its bundle is
        // deleted.
        ModuleInstance module(installed.bundlePath + "/Contents/" +
                              zorvane::Install::bundleArchitecture() + "/" + kProduct + ".so");
        if (!module.start(v::kSample64))
            fail("the module does not start");
        medianRatio<double>(module, plugin, "64-bit", figures);
        module.stop();
        v::ProcessSetup setup{v::kRealtime, v::kSample32, kBlock, static_cast<double>(kRate)};
        if (module.processor->setupProcessing(setup) != v::kResultOk ||
            module.component->setActive(1) != v::kResultOk)
            fail("the module does not start for 32-bit samples");
        medianRatio<float>(module, plugin, "32-bit", figures);
        module.stop();
    }
    fs::remove_all(home);
    return figures.report();
}
