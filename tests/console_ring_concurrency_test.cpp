// Csound's console text pushed from several threads at once and taken on the main side.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZorvaneConsoleRing.h"

namespace
{

using zorvane::ConsoleRing;

// Three threads push while the test's own thread takes, so pushing and taking overlap for most of
// the run. The checks are made only after the producers have been joined.
TEST(ConsoleRingConcurrency, EveryPieceArrivesWholeAndInEachThreadsOrder)
{
    ConsoleRing ring;
    constexpr int producers = 3, perProducer = 20000;
    // Each producer raises this after its last successful push, which tells the taking loop when
    // it may stop polling.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [&, p]
            {
                for (int i = 0; i < perProducer; ++i)
                {
                    // The text carries its producer and its place in that producer's sequence, so
                    // "2:17" is the eighteenth piece of producer 2. The taker can check order from
                    // the text alone.
                    const std::string text = std::to_string(p) + ":" + std::to_string(i);
                    // A full ring refuses; the producer tries again, as nothing may be lost
                    // in this test.
                    while (!ring.push(text))
                        std::this_thread::yield();
                }
                ++finished;
            });
    // The number expected next from each producer. A producer not seen before starts at 0, because
    // map's operator[] inserts a zero. Only the taking thread touches it, so it needs no lock.
    std::map<int, int> next;
    int received = 0, outOfOrder = 0;
    auto takeAll = [&]
    {
        ring.take(
            [&](std::string_view piece)
            {
                const auto colon = piece.find(':');
                const int p = std::stoi(std::string(piece.substr(0, colon)));
                const int i = std::stoi(std::string(piece.substr(colon + 1)));
                if (next[p] != i)
                    ++outOfOrder;
                // Going on from the number just seen makes a single gap count once instead of for
                // every piece after it.
                next[p] = i + 1;
                ++received;
            });
    };
    while (finished.load() < producers)
        takeAll();
    for (auto& thread : threads)
        thread.join();
    // A producer can push and finish between the loop's last take and its check of the counter.
    // This take collects those pieces.
    takeAll();

    EXPECT_EQ(received, producers * perProducer);
    EXPECT_EQ(outOfOrder, 0);
}

TEST(ConsoleRingConcurrency, LongTextIsSplitAndTextBeyondTheRingIsCounted)
{
    ConsoleRing ring;
    // Two full slots and a rest of 7 characters, so the text must come out as three pieces.
    const std::string longText(ConsoleRing::slotText * 2 + 7, 'x');
    std::thread([&] { EXPECT_TRUE(ring.push(longText)); }).join();
    std::vector<size_t> lengths;
    std::string joined;
    ring.take(
        [&](std::string_view piece)
        {
            lengths.push_back(piece.size());
            joined += piece;
        });
    EXPECT_EQ(lengths, (std::vector<size_t>{ConsoleRing::slotText, ConsoleRing::slotText, 7}));
    EXPECT_EQ(joined, longText);

    std::thread(
        [&]
        {
            for (size_t i = 0; i < ConsoleRing::slotCount; ++i)
                ring.push("line\n");
            // The loop has filled all slotCount slots and nobody is taking, so these two pushes
            // are refused and counted.
            EXPECT_FALSE(ring.push("one too many\n"));
            EXPECT_FALSE(ring.push("and another\n"));
        })
        .join();
    // Reading the count also clears it: 2 the first time, then 0.
    EXPECT_EQ(ring.takeDropped(), 2);
    EXPECT_EQ(ring.takeDropped(), 0);
    size_t taken = 0;
    ring.take([&](std::string_view piece) { taken += piece == "line\n" ? 1 : 0; });
    EXPECT_EQ(taken, ConsoleRing::slotCount);
    // Room again once taken.
    EXPECT_TRUE(ring.push("after\n"));
}

} // namespace
