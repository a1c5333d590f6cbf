// What the validators hosts trust do to a module, on both example products and a broken one:
// create and release cycles that must leave no threads, descriptors or memory behind, random
// block sizes with every parameter automated, state that comes back bit for bit, damaged
// chunks, new rates and block sizes between activations, the controller called from the UI
// thread and editor views opened and closed while the audio thread processes. Built for the
// thread sanitizer as well.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVANE_SANITIZED 1
#endif
#ifdef ZORVANE_SANITIZED
// The sanitizers' allocators keep this count (their header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "EditorWindow.h"
#include "EventLoop.h"
#include "VST3TestHost.h"
#include "XvfbServer.h"
#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace vst3test;

namespace
{

constexpr int kMidiParameters = 16 * 130; // the MIDI controller parameters after the product's

// The sanitizer builds run each step five to twenty times slower: they do fewer rounds of the
// long steps, so the suite stays a few minutes there too.
#ifdef ZORVANE_SANITIZED
constexpr int kCycles = 20;
constexpr int kRandomBlocks = 2000;
#else
constexpr int kCycles = 100;
constexpr int kRandomBlocks = 10000;
#endif

size_t entriesIn(const char* folder)
{
    size_t count = 0;
    if (DIR* dir = ::opendir(folder))
    {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

size_t allocatedBytes()
{
#ifdef ZORVANE_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks, and the large ones mapped on their own
#endif
}

struct Counts
{
    size_t threads = entriesIn("/proc/self/task");
    size_t descriptors = entriesIn("/proc/self/fd"); // the listing's own one counts each time
    size_t bytes = allocatedBytes();
};

template <class Sample> bool allFinite(const std::vector<std::vector<Sample>>& channels)
{
    for (const auto& channel : channels)
        for (const Sample sample : channel)
            if (!std::isfinite(sample))
                return false;
    return true;
}

struct Product
{
    const char* name;
    fs::path folder; // empty: the broken product the fixture writes
};

class ModuleValidator : public testing::TestWithParam<Product>
{
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("zorvane_validator_" + std::string(GetParam().name) +
                                            "_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        if (const char* previous = std::getenv("HOME"))
            savedHome = previous;
        ::setenv("HOME", home.c_str(), 1);

        fs::path folder = GetParam().folder;
        if (folder.empty())
        {
            folder = home / "src" / GetParam().name;
            fs::create_directories(folder);
            std::ofstream(folder / (std::string(GetParam().name) + ".csd"))
                << "<CsoundSynthesizer><Zorvane>[ not json\n</Zorvane><CsInstruments>instr 1\n"
                   "this does not compile\nendin</CsInstruments></CsoundSynthesizer>\n";
        }
        zorvane::Install::Request request;
        request.name = GetParam().name;
        request.modulePath = ZORVANE_MODULE;
        request.productDir = folder.string();
        request.home = home.string();
        const auto installed = zorvane::Install::installProduct(request);
        ASSERT_TRUE(installed.ok) << installed.message;
        module = std::make_unique<LoadedModule>(installed.bundlePath + "/Contents/" +
                                                zorvane::Install::bundleArchitecture() + "/" +
                                                GetParam().name + ".so");
        ASSERT_TRUE(module->ok()) << module->error();
        ASSERT_EQ(module->factory->getClassInfo(0, &classInfo), v::kResultOk);
    }

    void TearDown() override
    {
        module.reset();
        if (savedHome.empty())
            ::unsetenv("HOME");
        else
            ::setenv("HOME", savedHome.c_str(), 1);
        // An editor's web engine may still be writing its cache under HOME as it ends.
        std::error_code busy;
        for (int attempt = 0; attempt < 50 && (fs::remove_all(home, busy), busy); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::unique_ptr<Instance> started(double rate = 48000, int maxBlock = 512,
                                      v::int32 sampleSize = v::kSample32)
    {
        auto instance = std::make_unique<Instance>(module->factory, classInfo.cid);
        EXPECT_TRUE(instance->ok());
        EXPECT_TRUE(instance->start(&context, rate, maxBlock, sampleSize));
        return instance;
    }

    static std::vector<v::ParamID> parameterIds(Instance& instance)
    {
        std::vector<v::ParamID> ids;
        for (int i = 0; i < instance.controller->getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            if (instance.controller->getParameterInfo(i, info) == v::kResultOk)
                ids.push_back(info.id);
        }
        return ids;
    }

    // One block of frames frames with random values for the product's parameters and a few of
    // the MIDI ones at random offsets; false when the call fails or an output is not finite.
    bool processRandomBlock(Instance& instance, const std::vector<v::ParamID>& ids, int frames,
                            std::mt19937& random, float* peak = nullptr)
    {
        ParameterChanges changes;
        std::uniform_real_distribution<double> value(0.0, 1.0);
        std::uniform_int_distribution<int> offset(0, std::max(frames - 1, 0));
        const size_t own = ids.size() > kMidiParameters ? ids.size() - kMidiParameters : 0;
        std::vector<v::ParamID> automated(ids.begin(), ids.begin() + static_cast<long>(own));
        std::uniform_int_distribution<size_t> any(0, ids.size() - 1);
        for (int i = 0; i < 4 && !ids.empty(); ++i)
            automated.push_back(ids[any(random)]);
        for (const v::ParamID id : automated)
        {
            std::vector<int> offsets{offset(random), offset(random)};
            std::sort(offsets.begin(), offsets.end());
            for (const int at : offsets)
                changes.add(id, at, value(random));
        }
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(frames)));
        for (auto& channel : in)
            for (float& s : channel)
                s = sample(random);
        std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(frames)));
        if (instance.process(in, out, frames, &changes) != v::kResultOk || !allFinite(out))
            return false;
        for (const auto& channel : out)
            for (const float s : channel)
                if (peak)
                    *peak = std::max(*peak, std::abs(s));
        return true;
    }

    fs::path home;
    std::string savedHome;
    PlainContext context;
    std::unique_ptr<LoadedModule> module;
    v::PClassInfo classInfo{};
};

// Threads may take a moment to end after their instance; counts are compared once they settle.
// The minute only bounds a count that never settles: a loaded machine takes longer, not that.
bool settlesTo(size_t expected, const char* folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (entriesIn(folder) > expected)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST_P(ModuleValidator, CreateAndReleaseCyclesLeaveNoThreadsDescriptorsOrMemory)
{
    const auto cycle = [&]
    {
        auto instance = started(44100, 256);
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f));
        std::vector<std::vector<float>> out(2, std::vector<float>(256));
        for (int block = 0; block < 2; ++block)
            ASSERT_EQ(instance->process(in, out, 256), v::kResultOk);
        instance->stop();
    };
    // What a process starts once (Csound's globals, the log, the file server) comes first.
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        cycle();
    ASSERT_TRUE(settlesTo(Counts().threads, "/proc/self/task"));
    const Counts before;
    for (int i = 0; i < kCycles; ++i)
    {
        cycle();
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(settlesTo(before.threads, "/proc/self/task"))
        << entriesIn("/proc/self/task") << " threads, " << before.threads << " before";
    const Counts after;
    EXPECT_EQ(after.descriptors, before.descriptors);
#ifndef ZORVANE_SANITIZED
    // Csound alone keeps about 2 KB of each instance it destroys (measured without the plug-in);
    // 100 cycles of a leak of ours of 10 KB an instance would go past this bound. The
    // sanitizers' allocators count otherwise; their leak check covers those builds.
    EXPECT_LT(after.bytes, before.bytes + (1u << 20))
        << "grew by " << (after.bytes - before.bytes) << " bytes";
#endif
}

TEST_P(ModuleValidator, RandomBlockSizesWithEveryParameterAutomated)
{
    constexpr int kMaxBlock = 512;
    auto instance = started(48000, kMaxBlock);
    const auto ids = parameterIds(*instance);
    ASSERT_GE(ids.size(), static_cast<size_t>(kMidiParameters));
    std::mt19937 random(15);
    std::uniform_int_distribution<int> frames(0, kMaxBlock);
    float peak = 0.0f;
    for (int block = 0; block < kRandomBlocks; ++block)
    {
        const int size = block < 2 ? block * kMaxBlock : frames(random); // 0 and the maximum
        ASSERT_TRUE(processRandomBlock(*instance, ids, size, random, &peak))
            << "block " << block << " of " << size << " frames";
    }
    // The examples pass their noise input on in some form; the broken product stays silent.
    if (GetParam().folder.empty())
        EXPECT_EQ(peak, 0.0f);
    else
        EXPECT_GT(peak, 0.0f);
}

TEST_P(ModuleValidator, StateComesBackBitForBit)
{
    auto first = started();
    const auto ids = parameterIds(*first);
    std::mt19937 random(7);
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE(processRandomBlock(*first, ids, 256, random));
    const auto saved = first->saveState();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(first->loadState(saved), v::kResultOk);
    EXPECT_EQ(first->saveState(), saved) << "the instance's own state, read back";

    auto second = started();
    EXPECT_EQ(second->loadState(saved), v::kResultOk);
    EXPECT_EQ(second->saveState(), saved) << "another instance's state";
}

TEST_P(ModuleValidator, DamagedChunksAreRefusedWithoutChangingTheState)
{
    auto instance = started();
    const auto ids = parameterIds(*instance);
    std::mt19937 random(3);
    for (int block = 0; block < 10; ++block)
        ASSERT_TRUE(processRandomBlock(*instance, ids, 128, random));
    const auto saved = instance->saveState();
    ASSERT_GT(saved.size(), 16u);

    std::vector<std::vector<uint8_t>> chunks;
    for (const size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, saved.size() / 2,
                                saved.size() - 8, saved.size() - 1})
        chunks.emplace_back(saved.begin(), saved.begin() + static_cast<long>(length));
    chunks.push_back(saved);
    chunks.back().push_back(0);
    chunks.push_back(saved);
    chunks.back().resize(saved.size() + (1u << 20), 0xA5);
    chunks.push_back(saved);
    chunks.back().insert(chunks.back().end(), saved.begin(), saved.end());
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> length(0, 4096);
    for (int i = 0; i < 50; ++i)
    {
        std::vector<uint8_t> chunk(length(random));
        for (auto& b : chunk)
            b = static_cast<uint8_t>(byte(random));
        chunks.push_back(std::move(chunk));
    }
    for (int i = 0; i < 20; ++i)
    {
        std::vector<uint8_t> flipped = saved;
        flipped[std::uniform_int_distribution<size_t>(0, saved.size() - 1)(random)] ^=
            static_cast<uint8_t>(1 + byte(random) % 255);
        chunks.push_back(std::move(flipped));
    }

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto before = instance->saveState();
        if (instance->loadState(chunks[i]) != v::kResultOk)
        {
            EXPECT_EQ(instance->saveState(), before) << "chunk " << i << " changed the state";
        }
        ASSERT_TRUE(processRandomBlock(*instance, ids, 64, random)) << "after chunk " << i;
    }
    // Whatever was accepted on the way, the saved state still restores.
    EXPECT_EQ(instance->loadState(saved), v::kResultOk);
    EXPECT_EQ(instance->saveState(), saved);
}

TEST_P(ModuleValidator, RatesAndBlockSizesChangeBetweenActivations)
{
    auto instance = started(44100, 512);
    struct Setup
    {
        double rate;
        int maxBlock;
        v::int32 sampleSize;
    };
    const Setup setups[] = {{96000, 64, v::kSample64},    {22050, 4096, v::kSample32},
                            {192000, 1, v::kSample32},    {8000, 333, v::kSample64},
                            {48000, 65536, v::kSample32}, {44100, 512, v::kSample64}};
    for (const auto& setup : setups)
    {
        instance->processor->setProcessing(0);
        ASSERT_EQ(instance->component->setActive(0), v::kResultOk);
        ASSERT_TRUE(instance->activate(setup.rate, setup.maxBlock, setup.sampleSize))
            << setup.rate << " Hz, " << setup.maxBlock;
        const auto frames = static_cast<size_t>(setup.maxBlock);
        for (int block = 0; block < 3; ++block)
        {
            if (setup.sampleSize == v::kSample64)
            {
                std::vector<std::vector<double>> in(2, std::vector<double>(frames, 0.5));
                std::vector<std::vector<double>> out(2, std::vector<double>(frames));
                ASSERT_EQ(instance->process(in, out, setup.maxBlock), v::kResultOk);
                EXPECT_TRUE(allFinite(out)) << setup.rate << " Hz";
            }
            else
            {
                std::vector<std::vector<float>> in(2, std::vector<float>(frames, 0.5f));
                std::vector<std::vector<float>> out(2, std::vector<float>(frames));
                ASSERT_EQ(instance->process(in, out, setup.maxBlock), v::kResultOk);
                EXPECT_TRUE(allFinite(out)) << setup.rate << " Hz";
            }
        }
    }
}

// The host's UI thread reads and sets parameters and asks for their texts while its audio
// thread processes with automation of its own.
TEST_P(ModuleValidator, ControllerCallsFromTheUiThreadWhileTheAudioThreadProcesses)
{
    auto instance = started(48000, 256);
    const auto ids = parameterIds(*instance);
    std::atomic<bool> audioFailed{false};
    std::atomic<bool> stop{false};
    // The audio thread keeps pace with the UI thread's calls (one for every four blocks), so
    // that the two overlap however the machine schedules them: a loaded machine may otherwise
    // run every block before the UI thread's first call.
    constexpr int kBlocks = 2000, kBlocksPerCall = 4;
    std::atomic<int> calls{0};
    std::thread audio(
        [&]
        {
            std::mt19937 random(11);
            for (int block = 0; block < kBlocks && !stop; ++block)
            {
                while (calls.load() < block / kBlocksPerCall)
                    std::this_thread::yield();
                if (!processRandomBlock(*instance, ids, 128, random))
                    audioFailed = true;
            }
            stop = true;
        });
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> any(0, ids.size() - 1);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    bool textsOk = true;
    while (!stop)
    {
        const v::ParamID id = ids[any(random)];
        const double normalized = value(random);
        instance->controller->setParamNormalized(id, normalized);
        const double read = instance->controller->getParamNormalized(id);
        textsOk = textsOk && std::isfinite(read) && read >= 0.0 && read <= 1.0;
        v::String128 text{};
        instance->controller->getParamStringByValue(id, normalized, text);
        v::ParamValue parsed = 0;
        instance->controller->getParamValueByString(id, text, parsed);
        textsOk = textsOk && std::isfinite(instance->controller->normalizedParamToPlain(id, read));
        ++calls;
    }
    audio.join();
    EXPECT_FALSE(audioFailed);
    EXPECT_TRUE(textsOk);
    EXPECT_GE(calls.load(), kBlocks / kBlocksPerCall - 1);
}

// A host opening and closing the editor over and over while audio runs. A web engine per view
// takes a moment to start: the sanitizer builds leave this to the plain one.
TEST_P(ModuleValidator, EditorViewsComeAndGoWhileTheAudioThreadProcesses)
{
#ifdef ZORVANE_SANITIZED
    GTEST_SKIP() << "runs in the plain build";
#endif
    if (!XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.ok()) << server.reason();
    const char* previousDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = previousDisplay ? previousDisplay : "";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    auto instance = started(48000, 256);
    const auto ids = parameterIds(*instance);
    std::atomic<bool> stop{false};
    std::atomic<bool> audioFailed{false};
    std::thread audio(
        [&]
        {
            std::mt19937 random(13);
            while (!stop)
            {
                if (!processRandomBlock(*instance, ids, 256, random))
                    audioFailed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    EventLoop loop;
    {
        EditorWindow::Options options;
        options.display = server.display();
        EditorWindow window(loop, options);
        ASSERT_TRUE(window.ok()) << window.reason();
        for (int cycle = 0; cycle < 50; ++cycle)
        {
            v::IPlugView* view = instance->controller->createView("editor");
            ASSERT_NE(view, nullptr) << "cycle " << cycle;
            EXPECT_TRUE(window.attach(view)) << "cycle " << cycle;
            loop.runFor(cycle % 10 == 0 ? 500 : 40);
            window.detach();
            view->release();
        }
        loop.runFor(200);
    }
    loop.dropRegistrations();
    stop = true;
    audio.join();
    EXPECT_FALSE(audioFailed);
    // The instance is still whole: its state reads back.
    const auto saved = instance->saveState();
    EXPECT_EQ(instance->loadState(saved), v::kResultOk);
    EXPECT_EQ(instance->saveState(), saved);
    if (previousDisplay)
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(
    Products, ModuleValidator,
    testing::Values(Product{"Tremolo", fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo"},
                    Product{"LoopPlayer", fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer"},
                    Product{"Broken", {}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
