// Csound's console on its way to the log: pieces joined into lines, one record a line, partial
// lines written after a short wait, and at most a thousand records a second with the dropped
// lines counted in one record.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZorvaneConsoleLog.h"
#include "ZorvaneConsoleRing.h"

namespace
{

using zorvane::ConsoleLog;
using Records = std::vector<std::string>;

// At ms milliseconds: text (times times), or only the flush of an idle call when text is null.
struct Step
{
    int ms;
    const char* text;
    int times = 1;
};

struct LinesCase
{
    const char* label;
    std::vector<Step> steps;
    Records expected;
};

Records run(const std::vector<Step>& steps)
{
    Records records;
    ConsoleLog console([&](const std::string& text) { records.push_back(text); });
    const auto start = ConsoleLog::Clock::time_point{} + std::chrono::hours(1);
    for (const Step& step : steps)
    {
        const auto now = start + std::chrono::milliseconds(step.ms);
        for (int i = 0; step.text != nullptr && i < step.times; ++i)
            console.add(step.text, now);
        console.flush(now);
    }
    return records;
}

Records repeated(const std::string& record, int times)
{
    return Records(static_cast<size_t>(times), record);
}

Records operator+(Records a, const Records& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ConsoleLines : public testing::TestWithParam<LinesCase>
{
};

TEST_P(ConsoleLines, BecomeRecords)
{
    EXPECT_EQ(run(GetParam().steps), GetParam().expected);
}

const std::string longLine(ConsoleLog::maxLineLength, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLines,
    testing::Values(
        LinesCase{"PiecesJoinIntoOneLine", {{0, "E"}, {0, "rr"}, {0, "or: x\n"}}, {"Error: x"}},
        LinesCase{
            "OneMessageSeveralLines", {{0, "one\ntwo\n\nthree\n"}}, {"one", "two", "", "three"}},
        LinesCase{"ALineCompletedByALaterCall",
                  {{0, "half"}, {150, " and half\nnext"}, {180, nullptr}},
                  {"half and half"}},
        LinesCase{"APartialLineIsWrittenAfterItsWait",
                  {{0, "no end"}, {199, nullptr}, {200, nullptr}, {300, "later\n"}},
                  {"no end", "later"}},
        LinesCase{"TextWithoutLineEndsIsCutToLines",
                  {{0, longLine.c_str()}, {0, "y\n"}},
                  {longLine, "y"}},
        // 2500 lines in one second: the first thousand, then the count once the second is over.
        LinesCase{"ASecondsExcessIsCountedWhenTheSecondIsOver",
                  {{0, "a\n", 1500}, {500, "b\n", 1000}, {999, nullptr}, {1000, nullptr}},
                  repeated("a", 1000) + Records{"Csound: 1500 console messages dropped"}},
        // Lines coming again after a quiet stretch start a new second; the count comes first.
        LinesCase{"TheCountPrecedesTheLinesOfTheNextSecond",
                  {{0, "a\n", 1001}, {5000, "b\n", 2}},
                  repeated("a", 1000) + Records{"Csound: 1 console messages dropped", "b", "b"}},
        // Csound's remark on the interface section, which it does not know, is noise.
        LinesCase{"TheInterfaceSectionTagsAreNotReported",
                  {{0, "unknown CSD tag: <Zorvane>\nunknown CSD tag: <Other>\n"},
                   {0, "unknown CSD tag: </Zorvane>\n"}},
                  {"unknown CSD tag: <Other>"}},
        LinesCase{"NoCountWithoutDroppedLines",
                  {{0, "a\n", 1000}, {1000, "b\n", 1000}, {2500, nullptr}},
                  repeated("a", 1000) + repeated("b", 1000)}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// Lines the ring had no room for, printed while the main side was away, are counted in the same
// second's record as those beyond the limit: every line printed is written or counted.
TEST(ConsoleDrain, LinesTheRingHadNoRoomForAreCountedWithTheSecondsDropped)
{
    zorvane::ConsoleRing ring;
    for (size_t i = 0; i < zorvane::ConsoleRing::slotCount; ++i)
        ASSERT_TRUE(ring.push("a\n"));
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(ring.push("b\n"));
    Records records;
    ConsoleLog console([&](const std::string& text) { records.push_back(text); });
    const auto start = ConsoleLog::Clock::time_point{} + std::chrono::hours(1);

    console.drain(ring, start);
    EXPECT_EQ(records, repeated("a", 1000));
    console.drain(ring, start + std::chrono::milliseconds(999));
    EXPECT_EQ(records.size(), 1000u) << "the count waits for the second to end";
    ASSERT_TRUE(ring.push("c\n"));
    console.drain(ring, start + std::chrono::seconds(1));
    const Records expected =
        repeated("a", 1000) +
        Records{"Csound: 29 console messages dropped (5 of them did not fit the console buffer)",
                "c"};
    EXPECT_EQ(records, expected) << "1,024 lines held, 1,000 written, 5 not held";

    // A second without losses says nothing of the ring.
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(ring.push("d\n")) << i;
    console.drain(ring, start + std::chrono::seconds(2));
    console.drain(ring, start + std::chrono::seconds(3));
    EXPECT_EQ(records.back(), "Csound: 1 console messages dropped");
}

// An instance's console tells a watcher who printed each line: the orchestra (any piece of
// the line) or Csound; the count of dropped lines is told apart too. Other consoles (the one
// that logs a failed compile as the plug-in's own records) are not watched.
TEST(ConsoleDrain, AWatcherSeesWhoPrintedEachLineOfAnInstancesConsole)
{
    using Kind = ConsoleLog::Line;
    std::vector<std::pair<std::string, Kind>> seen;
    ConsoleLog::setWatcher([&](const std::string& text, Kind kind)
                           { seen.emplace_back(text, kind); });
    zorvane::ConsoleRing ring;
    ASSERT_TRUE(ring.push("new alloc for instr 1:\n"));
    ASSERT_TRUE(ring.push("hello ", true));
    ASSERT_TRUE(ring.push("world\nSECTION 1:\n"));
    ASSERT_TRUE(ring.push("instr 1:  i = 3\n", true));
    ConsoleLog console = ConsoleLog::forNextInstance();
    const auto start = ConsoleLog::Clock::time_point{} + std::chrono::hours(1);
    console.drain(ring, start);
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(ring.push("x\n"));
    console.drain(ring, start + std::chrono::milliseconds(10));
    console.drain(ring, start + std::chrono::seconds(2));
    ConsoleLog unwatched;
    unwatched.add("error: not an instance's\n", start);
    ConsoleLog::setWatcher(nullptr);

    const std::vector<std::pair<std::string, Kind>> expected = {
        {"new alloc for instr 1:", Kind::csound},
        {"hello world", Kind::orchestra},
        {"SECTION 1:", Kind::csound},
        {"instr 1:  i = 3", Kind::orchestra},
    };
    ASSERT_EQ(seen.size(), expected.size() + 996 + 1);
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 4), expected);
    EXPECT_EQ(seen.back(),
              std::make_pair(std::string("Csound: 5 console messages dropped"), Kind::dropped));
}

} // namespace
