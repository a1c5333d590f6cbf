// What opening and closing the editor costs the host, measured inside the host's process: the
// installed product's module loaded through VST 3, its view attached to an X11 window of a
// private X server, the frame's run loop driving it. A thread stands in for the host's audio
// thread: it processes a block, writes into the host's memory as a host's audio graph does,
// and records the longest pause between two of its blocks. A host that holds gigabytes must
// not make it wait while the editor opens, attached() must give the host's GUI thread back at
// once, and a closed editor leaves none of its threads behind.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "InstalledInstance.h"
#include "ScopedProduct.h"
#include "SpawnedProcess.h"
#include "VST3Host.h"
#include "XvfbServer.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::processesRunning;
using zorvane_test::threadsOfThisProcess;
using namespace vst3host;
using Clock = std::chrono::steady_clock;

// Bounds for what is bound to happen (a helper starting or ending, a page drawn): they only
// keep a fault from hanging the test, so a loaded machine never reaches them.
constexpr int kPageDeadlineMs = 120000;
constexpr int kWaitMs = 60000;
constexpr Rgb kBackground = Rgb::hex(0xFF00FF);

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Memory the host has touched, in small pages as a host's heap mostly is: what copying a
// process's page tables costs grows with it.
class Ballast
{
public:
    explicit Ballast(size_t bytes) : size(bytes)
    {
        void* mapped =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        bytesAt = static_cast<unsigned char*>(mapped);
        ::madvise(bytesAt, size, MADV_NOHUGEPAGE);
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        for (size_t at = 0; at < size; at += page)
            bytesAt[at] = 1;
    }
    ~Ballast()
    {
        if (bytesAt)
            ::munmap(bytesAt, size);
    }
    Ballast(const Ballast&) = delete;
    Ballast& operator=(const Ballast&) = delete;

    bool ok() const { return bytesAt != nullptr; }
    unsigned char* data() const { return bytesAt; }
    size_t bytes() const { return size; }

private:
    size_t size;
    unsigned char* bytesAt = nullptr;
};

// The host's audio thread: a block through the instance, a write into each of a few pages of
// the host's memory spread over all of it, a millisecond's wait for the next block.
class AudioStandIn
{
public:
    AudioStandIn(Instance& processed, unsigned char* written, size_t writtenBytes)
        : instance(processed), memory(written), bytes(writtenBytes), thread([this] { run(); })
    {
    }
    ~AudioStandIn()
    {
        stopping = true;
        thread.join();
    }
    AudioStandIn(const AudioStandIn&) = delete;
    AudioStandIn& operator=(const AudioStandIn&) = delete;

    // Starts a window: the longest pause is counted from here.
    void startWindow()
    {
        longestNs = 0;
        const long before = blocks.load();
        // A block that began before the window must not count into it.
        while (blocks.load() < before + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        longestNs = 0;
    }
    // The longest pause between two blocks since the window started.
    double longestGapMs() const { return static_cast<double>(longestNs.load()) / 1e6; }

private:
    void run()
    {
        // At a real-time priority where the system grants one, as hosts run their audio
        // threads: the machine's other work then hardly pauses it, and what opening costs it
        // stands out. Waiting for a lock another thread holds is no shorter at any priority.
        sched_param priority{};
        priority.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.1f));
        std::vector<std::vector<float>> out(2, std::vector<float>(64));
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        constexpr size_t kPagesPerBlock = 16;
        size_t next = 0;
        auto last = Clock::now();
        while (!stopping)
        {
            instance.process(in, out, 64);
            for (size_t i = 0; i < kPagesPerBlock; ++i)
            {
                memory[next] = static_cast<unsigned char>(memory[next] + 1);
                next = (next + 257 * page) % bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = Clock::now();
            const int64_t gap =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
            last = now;
            int64_t seen = longestNs.load();
            while (gap > seen && !longestNs.compare_exchange_weak(seen, gap))
            {
            }
            ++blocks;
        }
    }

    Instance& instance;
    unsigned char* memory;
    size_t bytes;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> longestNs{0};
    std::atomic<long> blocks{0};
    std::thread thread;
};

// The installed Tremolo example, loaded and started as a host does, without an audio thread
// of its own.
zorvane_test::InstalledInstance installedTremolo(const zorvane_test::ScopedProduct& home)
{
    return zorvane_test::InstalledInstance("Tremolo",
                                           fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo",
                                           home.home(), ZORVANE_MODULE);
}

class EditorCost : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A web engine per editor and gigabytes of touched memory: the plain build measures.
        GTEST_SKIP() << "runs in the plain build";
#endif
        if (!xServer->ok())
            GTEST_SKIP() << "no X server: " << xServer->reason();
        setenv("DISPLAY", xServer->display().c_str(), 1);
    }

    std::unique_ptr<EditorWindow> makeWindow()
    {
        EditorWindow::Options options;
        options.display = xServer->display();
        options.background = kBackground;
        auto window = std::make_unique<EditorWindow>(loop, options);
        EXPECT_TRUE(window->ok()) << window->reason();
        return window;
    }

    // Runs the loop until the window shows the page: no background left, several colours.
    bool waitForPage(EditorWindow& window)
    {
        RgbImage shot;
        return loop.runUntil(
            [&]
            {
                if (!window.capture(shot))
                    return false;
                return fractionOf(shot, shot.bounds(), kBackground, 8) < 0.01 &&
                       meanColour(shot, shot.bounds()) != shot.at(0, 0);
            },
            kPageDeadlineMs);
    }

    static inline std::unique_ptr<XvfbServer> xServer;
    EventLoop loop;
};

TEST_F(EditorCost, OpeningTheEditorInABigHostNeverStallsTheAudioThreadNorHoldsAttached)
{
    // Three gigabytes in small pages: a fork copies their page tables while the audio thread,
    // writing into them, waits (some 40 ms on this kind of machine).
    Ballast ballast(size_t{3} << 30);
    ASSERT_TRUE(ballast.ok()) << "no memory for the ballast";
    zorvane_test::ScopedProduct home("Tremolo");
    zorvane_test::InstalledInstance product = installedTremolo(home);
    ASSERT_TRUE(product.ok()) << product.failure;
    AudioStandIn audio(product.instance(), ballast.data(), ballast.bytes());
    auto window = makeWindow();
    ASSERT_TRUE(window->ok());

    // A machine running other work can pause any thread for a while; an open whose window
    // holds none of that shows what opening costs. A window as long without an open after
    // each says what the machine gave the thread meanwhile.
    constexpr int kOpens = 5;
    constexpr int kSettleMs = 200;
    double smallestOpenGap = 1e9;
    double smallestQuietGap = 1e9;
    double shortestAttached = 1e9;
    std::string report;
    for (int open = 0; open < kOpens; ++open)
    {
        v::IPlugView* view = product.instance().controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(window.get()), v::kResultOk);
        audio.startWindow();
        const auto openStart = Clock::now();
        const v::tresult attached =
            view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window->xid())),
                           v::kPlatformTypeX11EmbedWindowID);
        const double attachedMs = milliseconds(Clock::now() - openStart);
        ASSERT_EQ(attached, v::kResultOk) << "open " << open;
        // The window lasts until the helper runs its own program, and a while after.
        EXPECT_TRUE(
            loop.runUntil([&] { return !processesRunning(product.helperPath()).empty(); }, kWaitMs))
            << "open " << open << ": no helper started";
        loop.runFor(kSettleMs);
        const double gap = audio.longestGapMs();
        const auto windowLength = Clock::now() - openStart;

        ASSERT_EQ(view->removed(), v::kResultOk);
        view->setFrame(nullptr);
        view->release();
        // The next window starts with no helper of this one still ending.
        ASSERT_TRUE(
            loop.runUntil([&] { return processesRunning(product.helperPath()).empty(); }, kWaitMs))
            << "open " << open << ": a helper outlived its editor";

        audio.startWindow();
        loop.runFor(static_cast<int>(milliseconds(windowLength)) + 1);
        const double quiet = audio.longestGapMs();

        smallestOpenGap = std::min(smallestOpenGap, gap);
        smallestQuietGap = std::min(smallestQuietGap, quiet);
        shortestAttached = std::min(shortestAttached, attachedMs);
        report += "open " + std::to_string(open) + ": attached " + std::to_string(attachedMs) +
                  " ms, longest audio gap " + std::to_string(gap) + " ms (" +
                  std::to_string(quiet) + " ms as long without an open)\n";
    }
    std::cout << report;
    // Opening may cost the audio thread about what the machine's own pauses cost it, never
    // the copy of a big host's page tables.
    EXPECT_LT(smallestOpenGap, 10.0) << report;
    EXPECT_LT(smallestOpenGap, smallestQuietGap + 8.0) << report;
    EXPECT_LT(shortestAttached, 10.0) << report;
}

TEST_F(EditorCost, AClosedEditorLeavesTheHostWithTheThreadsItHadAndReopensWithItsPage)
{
    zorvane_test::ScopedProduct home("Tremolo");
    zorvane_test::InstalledInstance product = installedTremolo(home);
    ASSERT_TRUE(product.ok()) << product.failure;
    std::vector<unsigned char> memory(size_t{1} << 20);
    AudioStandIn audio(product.instance(), memory.data(), memory.size());
    auto window = makeWindow();
    ASSERT_TRUE(window->ok());
    loop.runFor(200);
    const size_t before = threadsOfThisProcess();

    for (int open = 0; open < 2; ++open)
    {
        // The second page comes from a server started again: the first one ended with its
        // editor.
        v::IPlugView* view = product.instance().controller->createView("editor");
        ASSERT_TRUE(window->attach(view)) << "open " << open;
        EXPECT_TRUE(waitForPage(*window)) << "open " << open << ": the page was not drawn";
        window->detach();
        view->release();
        EXPECT_TRUE(loop.runUntil([&] { return threadsOfThisProcess() == before; }, kWaitMs))
            << "open " << open << ": " << threadsOfThisProcess()
            << " threads after the editor closed, " << before << " before it opened";
        EXPECT_EQ(threadsOfThisProcess(), before) << "open " << open;
    }
}

} // namespace
