// Csound's console text pushed from several threads at once and taken on the main side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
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

TEST(ConsoleRingConcurrency, LongTextIsSplitAndTextBeyondTheRingIsDroppedWholeAndItsLinesCounted)
{
    ConsoleRing ring;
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
            for (size_t i = 0; i + 1 < ConsoleRing::slotCount; ++i)
                ring.push("line\n");
            // Two pieces, one slot left: none of it goes in, or its head would join a later
            // message's line.
            EXPECT_FALSE(ring.push(std::string(ConsoleRing::slotText, 'x') + "\nand more\n"));
            EXPECT_TRUE(ring.push("last\n"));
            EXPECT_FALSE(ring.push("one too many\n"));
            EXPECT_FALSE(ring.push("no line end"));
        })
        .join();
    EXPECT_EQ(ring.takeDroppedLines(), 3) << "the line ends of the dropped text";
    EXPECT_EQ(ring.takeDroppedLines(), 0);
    std::vector<std::string> taken;
    ring.take([&](std::string_view piece) { taken.emplace_back(piece); });
    ASSERT_EQ(taken.size(), ConsoleRing::slotCount);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), "line\n"), ConsoleRing::slotCount - 1);
    EXPECT_EQ(taken.back(), "last\n");
    // Room again once taken.
    EXPECT_TRUE(ring.push("after\n"));
}

// Producers racing for slots, the ring full at times: a message's pieces are claimed together,
// so every message taken is whole, and every message is either taken or counted.
TEST(ConsoleRingConcurrency, MessagesOfSeveralPiecesStayWholeWhenTheRingFills)
{
    ConsoleRing ring;
    constexpr int producers = 3, perProducer = 4000;
    // Three pieces and one line end each, told apart by their producer and number.
    auto message = [](int p, int i)
    {
        std::string text = std::to_string(p) + ":" + std::to_string(i) + ":";
        text.resize(ConsoleRing::slotText * 2 + 10, char('a' + p));
        return text + "\n";
    };
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [&, p]
            {
                for (int i = 0; i < perProducer; ++i)
                    ring.push(message(p, i));
                ++finished;
            });
    long whole = 0, broken = 0;
    std::string current;
    auto takeAll = [&]
    {
        ring.take(
            [&](std::string_view piece)
            {
                current += piece;
                if (!current.ends_with('\n'))
                    return;
                bool ok = false;
                try
                {
                    const auto colon = current.find(':');
                    ok = current == message(std::stoi(current.substr(0, colon)),
                                            std::stoi(current.substr(colon + 1)));
                }
                catch (const std::exception&) // not even a number where it starts
                {
                }
                ++(ok ? whole : broken);
                current.clear();
            });
    };
    while (finished.load() < producers)
        takeAll();
    for (auto& thread : threads)
        thread.join();
    takeAll();

    EXPECT_EQ(broken, 0);
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(whole + ring.takeDroppedLines(), producers * perProducer);
}

} // namespace
