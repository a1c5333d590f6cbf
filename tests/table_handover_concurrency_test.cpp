// Tables built on the main side while the audio thread runs Csound's control periods and puts
// them in place between periods.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZorvaneCsoundCompat.h"
#include "ZorvaneTableHandover.h"

namespace
{

using zorvane::TableHandover;

// A running instance whose instrument looks table 3 up in every control period.
class RunningCsound
{
public:
    // Nothing is thrown when the set-up fails: compiled stays false, and each test asserts it
    // before using the instance.
    RunningCsound()
    {
        csound = csoundCreate(nullptr, nullptr);
        // The 0 keeps Csound's messages in the buffer instead of also sending them to standard
        // output.
        csoundCreateMessageBuffer(csound, 0);
        // No sound output and no displays: the tests call csoundPerformKsmps themselves, and one
        // call covers 16 frames.
        for (const char* option : {"-n", "-d", "--sample-rate=48000", "--ksmps=16", "--nchnls=1"})
            csoundSetOption(csound, option);
        // The steps run in this order and stop at the first that fails. Table 3 starts with 8
        // points, fewer than any generation has, and the z duration keeps the instrument playing
        // for as long as a test performs.
        compiled = csoundCompileOrc(csound,
                                    "giT ftgen 3, 0, 8, -2, 0\n"
                                    "instr 1\nkLen tableng 3\nchnset kLen, \"length\"\nendin\n",
                                    0) == 0 &&
                   csoundReadScore(csound, "i1 0 z\n") == 0 && csoundStart(csound) == 0;
    }
    ~RunningCsound()
    {
        // The buffer goes first, then an empty callback takes its place, so messages printed
        // during csoundDestroy have somewhere harmless to go.
        csoundDestroyMessageBuffer(csound);
        csoundSetMessageCallback(csound, [](CSOUND*, int, const char*, va_list) {});
        csoundDestroy(csound);
    }
    // A copy would destroy the same Csound instance a second time.
    RunningCsound(const RunningCsound&) = delete;
    RunningCsound& operator=(const RunningCsound&) = delete;

    CSOUND* csound = nullptr;
    bool compiled = false;
};

// Generation g: 100 + g points, every one (guard point included) equal to g.
std::vector<double> generation(int g)
{
    // The length tells which generation a table is, so a reader can check the points against it:
    // generation(5) has 105 points of 5.0, and 105 - 100 gives 5 back.
    return std::vector<double>(static_cast<size_t>(100 + g), static_cast<double>(g));
}

// The audio thread loops over install, check and perform while this thread offers 300 generations.
// A table whose length and points disagree counts as torn.
TEST(TableHandoverConcurrency, AudioThreadOnlySeesWholeTablesWhileTheMainSideReplacesThem)
{
    RunningCsound instance;
    ASSERT_TRUE(instance.compiled);
    CSOUND* csound = instance.csound;
    TableHandover tables;
    constexpr int generations = 300;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, newest{0};

    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                // Installing, reading and performing happen on this one thread, so the table
                // cannot be exchanged while its points are checked.
                tables.install(csound);
                MYFLT* points = nullptr;
                const int length = csoundGetTable(csound, &points, 3);
                // Skips the orchestra's own 8-point table; the first generation already has 101
                // points.
                if (length > 8)
                {
                    const int g = length - 100;
                    // The index runs up to length itself, because Csound keeps a guard point after
                    // the last point.
                    for (int i = 0; i <= length; ++i)
                        if (points[i] != g)
                            ++torn;
                    newest.store(g);
                }
                csoundPerformKsmps(csound);
            }
        });
    int offered = 0;
    for (int g = 1; g <= generations; ++g)
    {
        // An offer is refused while too many tables are on their way. Reclaiming makes room again,
        // and yielding gives the audio thread the chance to install what is queued.
        while (!tables.offer(csound, 3, generation(g)))
        {
            tables.reclaim(csound);
            std::this_thread::yield();
        }
        ++offered;
        tables.reclaim(csound);
    }
    // The audio thread may stop only after it has seen the last generation; stopped earlier, it
    // could leave tables queued and the final checks would fail.
    while (newest.load() != generations)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(offered, generations);
    // With the audio thread joined, this reclaim takes back what it handed over last, so it must
    // come before the inFlight check.
    EXPECT_EQ(tables.reclaim(csound), 0);
    EXPECT_EQ(tables.inFlight(), 0u);
    EXPECT_EQ(csoundTableLength(csound, 3), 100 + generations);
}

TEST(TableHandoverConcurrency, MakesMissingTablesAndLimitsTheTablesOnTheirWay)
{
    RunningCsound instance;
    ASSERT_TRUE(instance.compiled);
    CSOUND* csound = instance.csound;
    TableHandover tables;
    // Table number 0, an empty point list and a missing instance are each refused.
    EXPECT_FALSE(tables.offer(csound, 0, generation(1)));
    EXPECT_FALSE(tables.offer(csound, 3, {}));
    EXPECT_FALSE(tables.offer(nullptr, 3, generation(1)));

    // A number Csound has no table for yet, beyond its first table list too.
    for (int number : {7, 250})
    {
        ASSERT_EQ(csoundTableLength(csound, number), -1);
        ASSERT_TRUE(tables.offer(csound, number, {0.5, 0.25}));
        // A thread of its own plays the audio side, and joining it at once makes the installed
        // table visible to the checks that follow.
        std::thread([&] { tables.install(csound); }).join();
        EXPECT_EQ(tables.reclaim(csound), 0);
        MYFLT* points = nullptr;
        ASSERT_EQ(csoundGetTable(csound, &points, number), 2) << number;
        EXPECT_EQ(points[0], 0.5);
        EXPECT_EQ(points[1], 0.25);
        // Two points were offered, so index 2 is the guard point, which repeats the last value.
        EXPECT_EQ(points[2], 0.25) << "guard point";
    }

    // Fills every slot without installing. Generation i + 1 goes in at step i, so the last table
    // has 100 + capacity points, and one more offer must fail.
    for (size_t i = 0; i < TableHandover::capacity; ++i)
        ASSERT_TRUE(tables.offer(csound, 3, generation(static_cast<int>(i) + 1)));
    EXPECT_FALSE(tables.offer(csound, 3, generation(99)));
    std::thread([&] { tables.install(csound); }).join();
    EXPECT_EQ(tables.reclaim(csound), 0);
    EXPECT_EQ(tables.inFlight(), 0u);
    // The last offered table is the one in place.
    EXPECT_EQ(csoundTableLength(csound, 3), 100 + static_cast<int>(TableHandover::capacity));

    // Queued tables of an instance about to go are forgotten, not installed.
    ASSERT_TRUE(tables.offer(csound, 3, generation(1)));
    // After clear, install finds nothing to do, so table 3 keeps the length it had before the
    // one-generation offer.
    tables.clear();
    tables.install(csound);
    EXPECT_EQ(csoundTableLength(csound, 3), 100 + static_cast<int>(TableHandover::capacity));
    EXPECT_EQ(tables.inFlight(), 0u);
}

} // namespace
