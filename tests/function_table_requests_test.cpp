// "genTable" widgets filled from Csound tables and from audio files through zorvaneSet and
// the idle pump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include "DebugRecords.h"
#include "OpcodeFixtures.h"
#include "SoundFileFixtures.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// Two widget objects joined by a comma, without enclosing brackets. "wave" points at table 1,
// which the ramp below creates, and "sample" at table 3, which exists only once an audio file has
// been read.
const char* const table = R"({"type": "genTable", "channel": "wave", "tableNumber": 1},
                             {"type": "genTable", "channel": "sample", "tableNumber": 3})";
// Table 1: 1,024 points whose values are their indexes.
const char* const ramp = "giRamp ftgen 1, 0, 1024, -7, 0, 1024, 1024\n";

// Reads the samples from the widget's stored state. at() throws if the widget or the member is
// absent, so the test fails there and not on an empty result.
std::vector<double> samplesOf(OpcodeHost& host, const std::string& channel)
{
    return host.widgetsOf(channel).at(0).at("samples").get<std::vector<double>>();
}

// An even series to compare with: every(100, 2, 50) is 100, 102 and so on up to 198.
std::vector<double> every(double first, double step, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + step * i);
    return values;
}

// Runs one note of instrument 1 with the given body, then the pump.
void request(OpcodeHost& host)
{
    // The order matters: the control period runs zorvaneSet, which only makes the request, and the
    // idle call after it fills the samples and sends them to the editor opened here.
    host.openReadyEditor();
    host.periods(1);
    host.idle();
}

TEST(TableRequest, ReducesTheTableToTheWidgetsWidth)
{
    OpcodeHost host(table, std::string(ramp) +
                               "instr 1\nzorvaneSet \"wave\", {{\"tableNumber\":1}}\n"
                               "endin\n");
    request(host);
    // 1,024 points for a width of 256 means every fourth one, 0, 4, 8 up to 1020. As each value in
    // the ramp is its own index, the samples show directly which points were picked.
    EXPECT_EQ(samplesOf(host, "wave"), every(0, 4, 256));
    ASSERT_EQ(host.scripts().size(), 1u);
    EXPECT_THAT(host.scripts()[0], HasSubstr("\"samples\":[0.0,4.0,8.0"));
}

// A product may redraw a table at every control period's whim: by default the log keeps
// none of it.
TEST(TableRequest, RedrawsAreLoggedOnlyWhenDebugRecordsAreWanted)
{
    for (const bool wanted : {false, true})
    {
        SCOPED_TRACE(wanted ? "debug records wanted" : "by default");
        DebugRecords debug(wanted);
        OpcodeHost host(table, std::string(ramp) +
                                   "instr 1\nzorvaneSet \"wave\", {{\"tableNumber\":1}}\n"
                                   "endin\n");
        request(host);
        // Makes sure the redraw happened in both rounds, so a missing record in the log is due to
        // the setting and not to a request that did nothing.
        ASSERT_EQ(samplesOf(host, "wave").size(), 256u);
        const std::string record = "Zorvane DEBUG: Table 1 redrawn: 256 points";
        if (wanted)
            EXPECT_THAT(host.logText(), HasSubstr(record));
        else
            EXPECT_THAT(host.logText(), Not(HasSubstr("redrawn")));
    }
}

TEST(TableRequest, RangeAndWidthChooseThePoints)
{
    // Csound's {{ }} strings end at the first "}}", so the nested object is written escaped.
    OpcodeHost host(table, std::string(ramp) + "instr 1\n" +
                               R"(zorvaneSet "wave", "\"range\":{\"start\":100,\"end\":200},)"
                               R"(\"bounds\":{\"width\":50}")" +
                               "\nendin\n");
    request(host);
    // The range of 100 points spread over a width of 50 gives a step of 2. The last point is 198,
    // so the end index 200 is not reached.
    EXPECT_EQ(samplesOf(host, "wave"), every(100, 2, 50));
}

TEST(TableRequest, MissingTableKeepsTheSamplesAndTheMergedMembers)
{
    OpcodeHost host(table, std::string(ramp) +
                               "instr 1\nzorvaneSet \"wave\", {{\"tableNumber\":9}}\nendin\n");
    DebugRecords debug(true); // so that a redraw would be logged
    request(host);
    // The new table number is merged into the widget before the table is looked up, so it stays 9
    // although no such table exists. The editor still gets its one update.
    EXPECT_EQ(host.widgetsOf("wave")[0]["tableNumber"], 9);
    EXPECT_TRUE(samplesOf(host, "wave").empty());
    EXPECT_THAT(host.logText(), Not(HasSubstr("redrawn")));
    EXPECT_EQ(host.scripts().size(), 1u);
}

TEST(TableRequest, MistypedMemberIsLoggedAndTheNextRequestStillRuns)
{
    // All three calls run in the same control period. The first has text where a number is needed;
    // it must be dropped by itself, without taking the later requests with it.
    OpcodeHost host(table, std::string(ramp) +
                               "instr 1\nzorvaneSet \"wave\", {{\"tableNumber\":\"one\"}}\n"
                               "zorvaneSet \"caption\", \"text\", \"B\"\n"
                               "zorvaneSet \"wave\", {{\"tableNumber\":1}}\nendin\n");
    request(host);
    EXPECT_THAT(host.logText(), HasSubstr("type must be number"));
    EXPECT_EQ(samplesOf(host, "wave").size(), 256u);
}

// Each test gets a fresh host, so table 3 does not exist until the test's own file has been read.
class FileRequest : public testing::Test
{
protected:
    std::string writeFile(const std::string& name, int channels, int frames)
    {
        const auto path = host.files().productDir() + "/" + name;
        // The file is written at the engine's own rate, so its frames can be compared with the
        // table one for one.
        const int rate = static_cast<int>(host.plugin().engine.sampleRate);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE(soundfixtures::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels,
                                                  rate, frames));
        return path;
    }
    // The audio thread puts the table in place at its next control period.
    void requestFile(const std::string& path)
    {
        // The path travels as the fourth field of the score event, which the instrument reads with
        // strget.
        host.event("i1 0 0.001 \"" + path + "\"");
        request(host);
        host.periods(1);
    }

    // "f0 z" keeps the performance running without notes of its own, so the instrument runs only
    // when requestFile sends an event.
    OpcodeHost host{table,
                    "instr 1\nSFile strget p4\nzorvaneSet \"sample\", \"file\", SFile\nendin\n",
                    "f0 z\n"};
};

TEST_F(FileRequest, MonoFileBecomesATableOfItsValues)
{
    // As many frames as the rate, that is one second of sound.
    const int rate = static_cast<int>(host.plugin().engine.sampleRate);
    requestFile(writeFile("mono.wav", 1, rate));
    const auto expected = soundfixtures::expectedValues(1, rate, rate);
    ASSERT_EQ(host.tableLength(3), rate);
    const auto points = host.table(3);
    // Spot checks spread over the whole table, with a small tolerance because the file holds
    // 32-bit floats.
    for (size_t i = 0; i < points.size(); i += 997)
        EXPECT_NEAR(points[i], expected[i], 1e-6) << i;
    const auto samples = samplesOf(host, "sample");
    // The step is a whole number, so the count may miss the width by one: at 44,100 frames the
    // step is 172, and 44,100 / 172 is about 256.4.
    EXPECT_NEAR(static_cast<double>(samples.size()), 256, 1);
    EXPECT_NEAR(samples[1], expected[static_cast<size_t>(rate / 256)], 1e-6);
    EXPECT_EQ(host.widgetsOf("sample")[0]["file"], host.files().productDir() + "/mono.wav");
}

TEST_F(FileRequest, StereoFileAlternatesLeftAndRight)
{
    const int frames = 1000;
    requestFile(writeFile("stereo.wav", 2, frames));
    // The table holds both channels interleaved, so its length is frames times channels.
    ASSERT_EQ(host.tableLength(3), 2 * frames);
    const auto points = host.table(3);
    const int rate = static_cast<int>(host.plugin().engine.sampleRate);
    // Frame f lies at 2f and 2f + 1; frame 999 therefore checks the last two entries, 1998 and
    // 1999.
    for (int f : {0, 1, 500, 999})
    {
        EXPECT_NEAR(points[2 * f], soundfixtures::sampleAt(f, 0, rate), 1e-6) << f;
        EXPECT_NEAR(points[2 * f + 1], soundfixtures::sampleAt(f, 1, rate), 1e-6) << f;
    }
}

TEST_F(FileRequest, MissingFileLeavesTheTableAndSamplesAlone)
{
    const auto path = host.files().productDir() + "/missing.wav";
    requestFile(path);
    const auto log = host.logText();
    const std::string record = "Zorvane INFO: Audio file " + path + " not read: ";
    EXPECT_THAT(log, HasSubstr(record));
    // The first and the last match are at the same place, so the failure was logged exactly once.
    EXPECT_EQ(log.find(record), log.rfind(record));
    // A length of -1 means there is no table 3: the failed read did not leave an empty one behind.
    // The file member below keeps the requested path all the same.
    EXPECT_EQ(host.tableLength(3), -1);
    EXPECT_EQ(host.widgetsOf("sample")[0]["file"], path);
    EXPECT_TRUE(samplesOf(host, "sample").empty());
}

} // namespace
