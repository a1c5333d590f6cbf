// Instances as a host makes them: through the module's VST 3 factory (createInstance,
// initialize, setupProcessing, setActive, setProcessing), from the product's installed bundle.
//
//   memory       resident memory each further instance adds (after the first, which may keep
//                what later ones share), products of 10, 100, 1,000 and 10,000 widgets; the
//                figure is the 10,000-widget product's, in MB
//   creation     creating and starting an instance up to its first sounding block, 10,000
//                widgets over 10; destruction (stopping and releasing it) likewise; the sizes
//                alternate 10 .. 10,000 .. 10 in each round, each figure is the ratio of the
//                medians
//   start-up     dlopen to the first process() that gives the orchestra's sound, in a fresh
//                process, over a bare Csound's csoundCreate and compile (with start) of the
//                same CSD in a fresh process; the two alternate A B B A, the figure is the
//                median of the rounds' ratios
//   compiles     how many Csound compiles a 44.1 kHz host's instance of a 48 kHz CSD runs up
//                to its first sounding block, the host's first instance and a further one:
//                the program's own definitions of Csound's compile calls count every
//                caller's, the module's included
#include "support/CompileCounter.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VST3Host.h"
#include "ZorvaneCsoundCompat.h"

#include "support/BenchProduct.h"
#include "support/Figures.h"

namespace
{

namespace fs = std::filesystem;
namespace v = iplug::vst3;
using Clock = std::chrono::steady_clock;

const std::vector<int> kGrowth = {10, 100, 1000, 10000};
constexpr int kFurtherInstances = 4;
constexpr int kTimingRounds = 5;
constexpr int kStartUpRounds = 10;
constexpr int kBlock = 512;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

const char* const kSine = "instr 1\naTone oscili 0.25, 440\nouts aTone, aTone\nendin\n";

std::string header(const std::string& extra = "")
{
    return extra + "ksmps = 32\nnchnls = 2\n0dbfs = 1\n";
}

// A form and count horizontal sliders, each on a channel of its own.
std::string sliders(int count, const std::string& pluginId)
{
    std::string widgets = "[{\"type\": \"form\", \"pluginId\": \"" + pluginId +
                          "\", \"size\": {\"width\": 400, \"height\": 200}}";
    for (int i = 0; i < count; ++i)
        widgets += ",\n {\"type\": \"hslider\", \"channel\": \"w" + std::to_string(i) +
                   "\", \"range\": {\"min\": 0, \"max\": 1, \"defaultValue\": 0.5}}";
    return widgets + "]";
}

// One instance through the factory, started as a host starts it.
struct HostedInstance
{
    HostedInstance(vst3host::LoadedModule& module, double rate, v::int32 sampleSize = v::kSample32)
    {
        v::PClassInfo info{};
        module.factory->getClassInfo(0, &info);
        instance = std::make_unique<vst3host::Instance>(module.factory, info.cid);
        if (!instance->ok() || !instance->start(&context, rate, kBlock, sampleSize))
            bench::fail("an instance did not start");
    }
    // The largest sample of the left output of one block.
    float block()
    {
        instance->process(in, out, kBlock);
        float loudest = 0;
        for (float sample : out[0])
            loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    }
    // Blocks until the orchestra's sound comes: an instance may still wait for Csound.
    void untilSounding()
    {
        for (int i = 0; block() == 0.0f; ++i)
            if (i == 48000 * 10 / kBlock)
                bench::fail("an instance gave no sound in 10 s of audio");
    }
    vst3host::PlainContext context;
    std::unique_ptr<vst3host::Instance> instance;
    std::vector<std::vector<float>> in{2, std::vector<float>(kBlock)};
    std::vector<std::vector<float>> out{2, std::vector<float>(kBlock)};
};

long residentBytes()
{
    // What the allocator keeps for reuse is not the instances'.
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// ---- start-up, each measured in a process of its own ----

// In the child: dlopen to the first block with the orchestra's sound.
int startUpModule(const char* path)
{
    const auto start = Clock::now();
    vst3host::LoadedModule module(path);
    if (!module.ok())
        bench::fail(module.error());
    HostedInstance hosted(module, 48000);
    hosted.untilSounding();
    std::printf("%.9f\n", secondsSince(start));
    std::fflush(stdout);
    _exit(0); // what ending the instance costs is no part of the start
}

// In the child: Csound alone, started as the plug-in starts it, from the same CSD.
int startUpBare(const char* csdPath)
{
    const auto start = Clock::now();
    CSOUND* csound = csoundCreate(nullptr, nullptr);
    csoundSetHostAudioIO(csound);
    csoundCreateMessageBuffer(csound, 0);
    for (const char* option :
         {"-n", "-d", "-b0", "--sample-rate=48000", "--nchnls=2", "--nchnls_i=2"})
        csoundSetOption(csound, option);
    const char* argv[] = {"csound", csdPath};
    if (csoundCompile(csound, 2, argv) != 0 || csoundStart(csound) != 0)
        bench::fail("the floor's orchestra does not compile");
    std::printf("%.9f\n", secondsSince(start));
    std::fflush(stdout);
    _exit(0);
}

// Runs this program as a child measuring one start-up; its seconds.
double startUpInChild(const char* kind, const std::string& path)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        bench::fail("no pipe");
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl("/proc/self/exe", "bench_instances", "--start-up", kind, path.c_str(), nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
        bench::fail(std::string("the ") + kind + " start-up did not finish");
    return std::stod(output);
}

void startUp(const bench::BenchHome& home, bench::Figures& figures)
{
    const auto product = bench::installProduct(
        home, "BenchStartUp", bench::csdText(sliders(10, "BStu"), header() + kSine));
    std::vector<double> ratios, modules, bares;
    for (int round = 0; round < kStartUpRounds + 1; ++round)
    {
        const double a1 = startUpInChild("module", product.module);
        const double b1 = startUpInChild("bare", product.csd.string());
        const double b2 = startUpInChild("bare", product.csd.string());
        const double a2 = startUpInChild("module", product.module);
        if (round == 0)
            continue; // the files' first reads
        ratios.push_back((a1 + a2) / (b1 + b2));
        modules.insert(modules.end(), {a1, a2});
        bares.insert(bares.end(), {b1, b2});
    }
    std::printf("\nstart-up in a fresh process: module (dlopen to the first sounding process()) "
                "median %.1f ms, fastest %.1f ms; bare Csound (create, compile, start) median "
                "%.1f ms, fastest %.1f ms\n",
                median(modules) * 1e3, *std::min_element(modules.begin(), modules.end()) * 1e3,
                median(bares) * 1e3, *std::min_element(bares.begin(), bares.end()) * 1e3);
    figures.add("module start-up, dlopen to first sounding process(), 10 widgets",
                "bare csoundCreate + compile, same CSD", median(ratios), 1.10);
}

// ---- compiles for a host at another rate than the CSD's ----

// Compiles while one instance is created, started and played up to its first sounding block;
// it is kept (a host's session keeps its instances).
long compilesOfOneInstance(vst3host::LoadedModule& module,
                           std::vector<std::unique_ptr<HostedInstance>>& kept)
{
    const long before = bench::csoundCompiles.load();
    kept.push_back(std::make_unique<HostedInstance>(module, 44100));
    bool sounding = false;
    for (int i = 0; i < 44100 * 10 / kBlock && !sounding; ++i)
        sounding = kept.back()->block() > 0.0f;
    if (!sounding)
        bench::fail("the 48 kHz product gave no sound at 44.1 kHz");
    // A compile still running elsewhere for this instance counts as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return bench::csoundCompiles.load() - before;
}

void compilesAtAnotherRate(const bench::BenchHome& home, bench::Figures& figures)
{
    const auto product = bench::installProduct(
        home, "BenchRate", bench::csdText(sliders(10, "BRat"), header("sr = 48000\n") + kSine));
    vst3host::LoadedModule module(product.module);
    if (!module.ok())
        bench::fail(module.error());
    const long createsBefore = bench::csoundCreates.load();
    std::vector<std::unique_ptr<HostedInstance>> kept;
    const long first = compilesOfOneInstance(module, kept);
    const long further = compilesOfOneInstance(module, kept);
    if (first == 0 || further == 0)
        bench::fail("no compile was seen: the module does not reach Csound through this program's "
                    "definitions, so the count would mean nothing");
    std::printf("\na 44.1 kHz host's instances of a 48 kHz CSD, each up to its first sounding "
                "block: the host's first instance %ld Csound compile(s), a further one %ld; %ld "
                "Csound instance(s) created in all\n",
                first, further, bench::csoundCreates.load() - createsBefore);
    figures.add("Csound compiles, 44.1 kHz host's first instance of a 48 kHz CSD",
                "1 (one compile)", static_cast<double>(first), 1);
    figures.add("Csound compiles, 44.1 kHz host's further instance of a 48 kHz CSD",
                "1 (one compile)", static_cast<double>(further), 1);
}

// ---- memory, creation and destruction with the widget count ----

void growth(const bench::BenchHome& home, bench::Figures& figures)
{
    std::vector<std::unique_ptr<vst3host::LoadedModule>> modules;
    for (int count : kGrowth)
    {
        const std::string name = "BenchWidgets" + std::to_string(count);
        const auto product = bench::installProduct(
            home, name,
            bench::csdText(
                sliders(count, std::string("Bw") + static_cast<char>('a' + modules.size()) + "x"),
                header() + kSine));
        modules.push_back(std::make_unique<vst3host::LoadedModule>(product.module));
        if (!modules.back()->ok())
            bench::fail(modules.back()->error());
    }

    std::vector<double> perInstance;
    std::vector<int> parameters;
    for (size_t g = 0; g < kGrowth.size(); ++g)
    {
        HostedInstance first(*modules[g], 48000);
        first.untilSounding();
        // Each slider is a host parameter: the count shows the instance read every widget.
        parameters.push_back(first.instance->controller->getParameterCount());
        const long before = residentBytes();
        std::vector<std::unique_ptr<HostedInstance>> further;
        for (int i = 0; i < kFurtherInstances; ++i)
        {
            further.push_back(std::make_unique<HostedInstance>(*modules[g], 48000));
            further.back()->untilSounding();
        }
        perInstance.push_back(static_cast<double>(residentBytes() - before) / kFurtherInstances);
    }

    // Rounds run the sizes up and back down, so that every size meets the same drift.
    std::vector<std::vector<double>> creation(kGrowth.size()), destruction(kGrowth.size());
    for (int round = 0; round < kTimingRounds + 1; ++round)
    {
        std::vector<size_t> order;
        for (size_t g = 0; g < kGrowth.size(); ++g)
            order.push_back(g);
        for (size_t g = kGrowth.size(); g-- > 0;)
            order.push_back(g);
        for (size_t g : order)
        {
            // Made and started up to its first sounding block: what the host waits for.
            auto start = Clock::now();
            auto hosted = std::make_unique<HostedInstance>(*modules[g], 48000);
            hosted->untilSounding();
            const double created = secondsSince(start);
            start = Clock::now();
            hosted.reset();
            const double destroyed = secondsSince(start);
            if (round == 0)
                continue; // warming up
            creation[g].push_back(created);
            destruction[g].push_back(destroyed);
        }
    }

    std::printf("\ngrowth with the widget count (through the VST 3 factory)\n%-28s", "widgets");
    for (int n : kGrowth)
        std::printf("%12d", n);
    std::printf("\n%-28s", "host parameters");
    for (int count : parameters)
        std::printf("%12d", count);
    std::printf("\n%-28s", "memory per instance (MB)");
    for (double bytes : perInstance)
        std::printf("%12.2f", bytes / 1e6);
    std::printf("\n%-28s", "instance creation (ms)");
    for (const auto& times : creation)
        std::printf("%12.2f", median(times) * 1e3);
    std::printf("\n%-28s", "instance destruction (ms)");
    for (const auto& times : destruction)
        std::printf("%12.2f", median(times) * 1e3);
    std::printf("\n\n");

    figures.add("memory per further instance, 10,000 widgets (MB, VST 3 factory)",
                "resident growth over " + std::to_string(kFurtherInstances) + " instances",
                perInstance.back() / 1e6, 15);
    figures.add("instance creation to its first sound, 10,000 widgets vs 10 (VST 3 factory)",
                "itself at 10", median(creation.back()) / median(creation.front()), 2);
    figures.add("instance stop + destruction, 10,000 widgets vs 10 (VST 3 factory)", "itself at 10",
                median(destruction.back()) / median(destruction.front()), 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--start-up") == 0)
        return std::strcmp(argv[2], "module") == 0 ? startUpModule(argv[3]) : startUpBare(argv[3]);

    bench::BenchHome home;
    bench::Figures figures;
    std::fflush(stdout);
    compilesAtAnotherRate(home, figures);
    startUp(home, figures);
    growth(home, figures);
    return figures.report();
}
