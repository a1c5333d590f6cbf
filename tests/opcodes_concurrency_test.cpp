// The widget list read by the getter opcodes on the audio thread while the main thread
// changes and republishes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <readerwriterqueue/readerwriterqueue.h>

#include "OpcodeFixtures.h"
#include "ZorvaneOpcodeData.h"
#include "ZorvaneWidgetSnapshot.h"

using nlohmann::json;
using zorvane::WidgetList;
using zorvane::WidgetSnapshot;

namespace
{
// Builds count widgets that all carry the same generation number, so a reader can tell a mixed
// copy by comparing them: generation(2, 3) gives w0, w1 and w2, each with generation 2.
std::vector<json> generation(int g, int count)
{
    std::vector<json> widgets;
    for (int i = 0; i < count; ++i)
        widgets.push_back({{"channel", "w" + std::to_string(i)}, {"generation", g}});
    return widgets;
}
} // namespace

// Two readers pin copies without pause while the main thread publishes 2000 generations. Every
// copy must have eight widgets of one generation; anything else is counted in torn and checked
// after the threads have ended.
TEST(WidgetSnapshotConcurrency, ReadersSeeWholeCopiesWhilePublishesReplaceThem)
{
    WidgetSnapshot snapshot;
    // Must come before the readers start: a snapshot nobody has published to reads as empty, and
    // the size check would count that as torn.
    snapshot.publish(generation(0, 8));
    constexpr int publishes = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, newest{0};

    auto reader = [&]
    {
        while (!done.load())
        {
            // The handle has to live as long as the reference taken from it below, since it is
            // what keeps this copy from being freed by a later publish.
            const auto pinned = snapshot.read();
            const auto& widgets = pinned.widgets();
            if (widgets.size() != 8)
            {
                // Any other size, the empty list included, is counted here, and the continue keeps
                // front() from being called on it.
                ++torn;
                continue;
            }
            const int g = widgets.front()["generation"].get<int>();
            for (const auto& widget : widgets)
                if (widget["generation"].get<int>() != g)
                    ++torn;
            // The load and the store are separate steps, so with two readers the value can step
            // back for a moment. The wait below still ends, because both readers go on storing
            // until done is set.
            newest.store(std::max(newest.load(), g));
        }
    };
    std::thread audio(reader), second(reader);
    for (int g = 1; g <= publishes; ++g)
        snapshot.publish(generation(g, 8));
    // Readers catch up with the last publication.
    while (newest.load() != publishes)
        std::this_thread::yield();
    // Set only after a reader has reported generation 2000; set earlier, the readers could stop
    // without having checked the last copy.
    done = true;
    audio.join();
    second.join();

    EXPECT_EQ(torn.load(), 0);
    // Both readers are joined, so no copy is pinned any more and reclaim has to leave nothing
    // retired.
    snapshot.reclaim();
    EXPECT_EQ(snapshot.retiredCount(), 0u);
}

// Follows one pinned copy through two replacements: it stays readable with its old content, while
// a fresh read sees the newest one.
TEST(WidgetSnapshotConcurrency, PinnedCopyOutlivesItsReplacementUntilReleased)
{
    WidgetSnapshot snapshot;
    snapshot.publish(generation(1, 1));
    {
        const auto pinned = snapshot.read();
        snapshot.publish(generation(2, 1));
        snapshot.publish(generation(3, 1));
        EXPECT_EQ(snapshot.retiredCount(), 1u); // generation 1 is held; 2 was freed at once
        EXPECT_EQ(pinned.widgets().front()["generation"], 1);
        EXPECT_EQ(snapshot.read().widgets().front()["generation"], 3);
    }
    // The end of the scope released the pin, so generation 1 can go now.
    snapshot.reclaim();
    EXPECT_EQ(snapshot.retiredCount(), 0u);
}

TEST(WidgetSnapshotConcurrency, EmptyBeforeFirstPublicationAndWhenAllSlotsAreTaken)
{
    WidgetSnapshot snapshot;
    EXPECT_TRUE(snapshot.read().widgets().empty());
    snapshot.publish(generation(1, 2));
    // Keeping the handles in a vector keeps their slots taken. Temporary handles, as in the checks
    // around this, give theirs back at the end of the statement.
    std::vector<WidgetSnapshot::Reader> readers;
    for (size_t i = 0; i < WidgetSnapshot::maxReaders; ++i)
        readers.push_back(snapshot.read());
    EXPECT_EQ(readers.back().widgets().size(), 2u);
    // One reader too many gets an empty list instead of waiting or failing, so callers must be
    // ready for an empty result even after a publication.
    EXPECT_TRUE(snapshot.read().widgets().empty());
    // Destroying one handle frees its slot, and the next read sees the two widgets again.
    readers.pop_back();
    EXPECT_EQ(snapshot.read().widgets().size(), 2u);
}

// One widget changes per publication, the way the pump publishes; the list is long enough
// for several chunks of records, so unchanged chunks are shared between versions.
TEST(WidgetSnapshotConcurrency, ChangedWidgetsArePublishedWholeAndTheRestIsShared)
{
    // Three full chunks and a partial one of five records.
    constexpr int count = 3 * static_cast<int>(WidgetSnapshot::chunkSize) + 5;
    auto parsed = generation(0, count);
    // Each change writes the same number to generation and copy, so a reader that finds them
    // different has seen a half-made change.
    for (auto& widget : parsed)
        widget["copy"] = 0;
    WidgetList widgets(std::move(parsed));
    WidgetSnapshot snapshot;
    snapshot.publish(widgets);
    constexpr int changes = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, wrongPlace{0}, last{0};

    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                const auto pinned = snapshot.read();
                int total = 0;
                for (int i = 0; i < count; ++i)
                {
                    const auto& widget = pinned.at(static_cast<size_t>(i));
                    const int g = widget["generation"].get<int>();
                    if (widget["copy"].get<int>() != g)
                        ++torn;
                    // The sum tells the versions apart: each change replaces a number with a
                    // larger one, so the total rises with every publication and only the last
                    // version reaches the expected sum.
                    total += g;
                }
                // Position p is found by its channel in every version.
                const auto found = pinned.withChannel("w" + std::to_string(count - 1));
                if (found.size() != 1 || found[0] != count - 1)
                    ++wrongPlace;
                last.store(total);
            }
        });
    for (int g = 1; g <= changes; ++g)
    {
        // Steps 37 places a time and wraps at count, so that successive changes don't simply walk
        // from neighbour to neighbour.
        const size_t position = static_cast<size_t>((g * 37) % count);
        auto& widget = widgets.edit(position);
        widget["generation"] = g;
        widget["copy"] = g;
        // Published only after both fields are written; between the two writes the record is
        // inconsistent.
        snapshot.publish(widgets);
    }
    int expected = 0;
    for (const auto& widget : widgets)
        expected += widget["generation"].get<int>();
    while (last.load() != expected)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(wrongPlace.load(), 0);
    const auto pinned = snapshot.read();
    // The version holds the list's own records: publishing copied no widget.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(&pinned.at(static_cast<size_t>(i)), &widgets[static_cast<size_t>(i)]) << i;
}

// A change gives the list a record of its own: the version published before keeps the record
// it was given, unchanged, and shares every other with the next.
TEST(WidgetSnapshotConcurrency, AChangeLeavesThePublishedRecordAsItWas)
{
    // Two full chunks and three more records; the changed one, at chunkSize + 2, lies beyond the
    // first chunk.
    constexpr size_t count = 2 * WidgetSnapshot::chunkSize + 3;
    WidgetList widgets(generation(1, static_cast<int>(count)));
    WidgetSnapshot snapshot;
    snapshot.publish(widgets);
    // Held across the second publish, so that both versions can be compared record by record.
    const auto before = snapshot.read();
    const size_t changed = WidgetSnapshot::chunkSize + 2;
    widgets.edit(changed)["generation"] = 2;
    snapshot.publish(widgets);
    const auto after = snapshot.read();

    EXPECT_EQ(before.at(changed)["generation"], 1);
    EXPECT_EQ(after.at(changed)["generation"], 2);
    EXPECT_EQ(&after.at(changed), &widgets[changed]);
    for (size_t i = 0; i < count; ++i)
    {
        if (i == changed)
            continue;
        // Compares addresses, not contents: an equal copy of an unchanged widget would fail here.
        ASSERT_EQ(&after.at(i), &before.at(i)) << i;
    }
}

TEST(WidgetSnapshotConcurrency, AListOfAnotherLengthIsPublishedWholeAndAnUnchangedOneNotAgain)
{
    WidgetSnapshot snapshot;
    snapshot.publish(generation(1, 2));
    EXPECT_EQ(snapshot.read().widgets().size(), 2u);
    WidgetList longer(generation(2, 3));
    // Later publications reuse this index, which works because the edit below changes a generation
    // and no channel.
    const auto index = std::make_shared<const zorvane::ChannelIndex>(longer);
    snapshot.publish(longer, index);
    {
        const auto pinned = snapshot.read();
        ASSERT_EQ(pinned.widgets().size(), 3u);
        for (const auto& widget : pinned.widgets())
            EXPECT_EQ(widget["generation"], 2);
        EXPECT_EQ(pinned.withChannel("w2").size(), 1u);

        // Nothing changed: the pinned version stays the current one, none is retired.
        snapshot.publish(longer, index);
        // The two-widget list was replaced while unpinned and the repeated publish replaced
        // nothing, so the count is zero although a reader is open.
        EXPECT_EQ(snapshot.retiredCount(), 0u);
        EXPECT_EQ(&snapshot.read().at(0), &pinned.at(0));
        longer.edit(0)["generation"] = 3;
        snapshot.publish(longer, index);
        // This time there was a change, so the pinned version is replaced while held and has to
        // wait as retired.
        EXPECT_EQ(snapshot.retiredCount(), 1u);
        EXPECT_EQ(snapshot.read().at(0)["generation"], 3);
    }
    snapshot.reclaim();
    EXPECT_EQ(snapshot.retiredCount(), 0u);
}

TEST(OpcodeQueueConcurrency, DeliversEveryRecordInOrderAcrossThreads)
{
    moodycamel::ReaderWriterQueue<ZorvaneOpcodeData, 512> queue;
    // Pushed while nobody consumes: the queue grows instead of refusing.
    constexpr int backlog = 1000, streamed = 20000;
    // The queue takes one producer and one consumer. These pushes end before the producer thread
    // starts, and from then on this thread only consumes, so each role has one thread at a time.
    for (int i = 0; i < backlog; ++i)
    {
        ZorvaneOpcodeData data;
        data.json = {{"value", i}};
        data.channel = "c" + std::to_string(i);
        ASSERT_TRUE(queue.enqueue(std::move(data)));
    }
    std::thread producer(
        [&]
        {
            for (int i = backlog; i < backlog + streamed; ++i)
            {
                ZorvaneOpcodeData data;
                data.json = {{"value", i}};
                data.channel = "c" + std::to_string(i);
                data.type = ZorvaneOpcodeData::Type::identifier;
                queue.enqueue(std::move(data));
            }
        });
    int expected = 0;
    bool inOrder = true;
    while (expected < backlog + streamed)
    {
        ZorvaneOpcodeData data;
        if (!queue.try_dequeue(data))
            continue;
        // A mismatch is remembered rather than asserted: leaving the test here would destroy a
        // thread that is still joinable, which ends the program.
        inOrder = inOrder && data.json["value"] == expected &&
                  data.channel == "c" + std::to_string(expected);
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    ZorvaneOpcodeData extra;
    // All 21000 records have been taken, so one more would be a duplicate.
    EXPECT_FALSE(queue.try_dequeue(extra));
}

// Each control period sets order and text to its count, then reads them back, with a dump every
// 500 periods, while the main thread runs the pump.
TEST(OpcodesConcurrency, GettersReadWhileThePumpChangesTheWidgets)
{
    zorvane_test::OpcodeHost host(
        R"({"type": "label", "channel": "caption", "text": "A"})",
        "instr 1\nkN init 0\nkN += 1\nzorvaneSet 1, \"caption\", \"order\", kN\n"
        "zorvaneSet 1, \"caption\", \"text\", sprintfk(\"t%d\", kN)\n"
        "kOrder zorvaneGet \"caption\", \"order\"\nchnset kOrder, \"seen\"\n"
        "SText, kChanged zorvaneGet \"caption\", \"text\"\n"
        "SAgain zorvaneGet \"caption\", \"text\"\n"
        "zorvaneDump kN % 500 == 0 ? 1 : 0, \"caption\", -1\nendin\n");
    host.openReadyEditor();
    std::atomic<bool> done{false};
    // The audio thread keeps pace with the pump (a call for every ten periods), so that the
    // getters read while the pump changes the widgets however the machine schedules the two.
    constexpr int kPeriods = 3000, kPeriodsPerIdle = 10;
    std::atomic<int> idles{0};
    std::thread audio(
        [&]
        {
            for (int i = 0; i < kPeriods; ++i)
            {
                // Period i waits for i / 10 idle calls: periods 0 to 9 run at once, and period 25
                // needs two.
                while (idles.load() < i / kPeriodsPerIdle)
                    std::this_thread::yield();
                host.periods(1);
            }
            done = true;
        });
    while (!done.load())
    {
        host.idle();
        ++idles;
    }
    audio.join();
    // Takes in the requests left by the audio thread. The period after it lets the getter copy the
    // published order into "seen"; what that period itself sets gets no further idle call, so list
    // and channel can be compared.
    host.idle();
    host.periods(1);
    // The getter reads what the pump last published.
    const auto order = host.widgetsOf("caption").at(0)["order"].get<double>();
    EXPECT_GT(order, 0.0);
    EXPECT_EQ(host.channel("seen"), order);
    // The last period, 2999, waited for 2999 / 10 = 299 idle calls, which is the least there can
    // have been.
    EXPECT_GE(idles.load(), kPeriods / kPeriodsPerIdle - 1);
}
