/*
 * Checks the text of a log record and where it ends up. A record gathers text through its stream
 * operator, compose() returns that text, and the record is written when it ends: to the log file
 * if one is set, otherwise to standard output. The logger is shared by the whole process, so a
 * file set in one test stays set until another call changes it. The fixture gives the file tests a
 * folder of their own.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ZorvaneLog.h"

namespace
{

namespace fs = std::filesystem;

// Goes through a stream because a thread id has no other portable text form.
std::string threadIdText()
{
    std::ostringstream stream;
    stream << std::this_thread::get_id();
    return stream.str();
}

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = fs::temp_directory_path() /
                    ("zorvane-log-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    fs::path directory;
};

TEST(LogRecord, ComposesLevelMessageAndLocation)
{
    const std::string thread = " [Thread ID: " + threadIdText() + "]";
    struct Case
    {
        std::string composed;
        std::string expected;
    };
    // Location and thread id appear only in verbose records, with the path cut after its last
    // slash or backslash. A message that already ends in a blank gets no second one before the
    // file name, and 1.0 prints as "1", the stream's default form.
    const Case cases[] = {
        {zorvane::LogInfo().compose(), "Zorvane INFO: "},
        {(zorvane::LogInfo() << "value " << 5 << ' ' << 0.5 << ' ' << 1.0).compose(),
         "Zorvane INFO: value 5 0.5 1"},
        {zorvane::LogVerbose("/a/b/c/Widget.cpp", 345, "update").compose(),
         "Zorvane VERBOSE: Widget.cpp (345) update" + thread},
        {(zorvane::LogVerbose("/a/b/c/Widget.cpp", 345, "update") << "moved").compose(),
         "Zorvane VERBOSE: moved Widget.cpp (345) update" + thread},
        {(zorvane::LogVerbose("Widget.cpp", 1, "f") << "ends in a blank ").compose(),
         "Zorvane VERBOSE: ends in a blank Widget.cpp (1) f" + thread},
        {zorvane::LogVerbose("Plain.cpp", -1, "f").compose(),
         "Zorvane VERBOSE: Plain.cpp (-1) f" + thread},
        {zorvane::LogVerbose("C:\\src\\Win.cpp", 7, "g").compose(),
         "Zorvane VERBOSE: Win.cpp (7) g" + thread},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.composed, c.expected);
}

TEST(LogRecord, MacroCarriesThisFileAndFunction)
{
    std::string text = (ZORVANE_LOG_VERBOSE() << "x").compose();
    // rfind from position 0 can match only at the start, so this is a prefix test. The line number
    // after the bracket is left open, so edits to this file do not break it.
    EXPECT_EQ(text.rfind("Zorvane VERBOSE: x log_test.cpp (", 0), 0u) << text;
    EXPECT_NE(text.find(") TestBody [Thread ID: "), std::string::npos) << text;
}

TEST(LogRecord, RecordOnAnotherThreadCarriesThatThreadsId)
{
    std::string composed, id;
    std::thread worker(
        [&]
        {
            // The record and the id are both taken on the worker, then read after the join, so
            // nothing is shared while it runs.
            composed = zorvane::LogVerbose("f.cpp", 1, "w").compose();
            id = threadIdText();
        });
    worker.join();
    EXPECT_EQ(composed, "Zorvane VERBOSE: f.cpp (1) w [Thread ID: " + id + "]");
    EXPECT_NE(id, threadIdText());
}

TEST(LogRecord, WrittenOnceWhenTheLiveRecordEnds)
{
    ::testing::internal::CaptureStdout();
    {
        auto first = zorvane::LogInfo();
        first << "one";
        // The text moves along with the record. At the end of the block second is destroyed before
        // first, writing "one two"; the moved-from first must then write nothing.
        auto second = std::move(first);
        second << " two";
    }
    zorvane::LogInfo() << "three";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Zorvane INFO: one two\nZorvane INFO: three\n");
}

TEST_F(LogFileTest, SettingTheSameFileTwiceAppends)
{
    const fs::path path = directory / "product.log";
    {
        // The inner block closes the stream, so "earlier" is on disk before the logger opens the
        // file.
        std::ofstream existing(path);
        existing << "earlier\n";
    }
    auto& logger = zorvane::Logger::getInstance();
    ::testing::internal::CaptureStdout();
    logger.setLogFile(path.string());
    zorvane::LogInfo() << "first";
    // Opening the same file again must not truncate it: "earlier" and "first" have to survive.
    logger.setLogFile(path.string());
    // Each line of a record gets its own time stamp in the file, but the level appears only on the
    // first.
    zorvane::LogInfo() << "second\nand its second line";
    // With a log file, nothing reaches standard output (a host's, in a plug-in).
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    EXPECT_TRUE(std::regex_match(
        readFile(path), std::regex("earlier\n" + stamp + "Zorvane INFO: first\n" + stamp +
                                   "Zorvane INFO: second\n" + stamp + "and its second line\n")))
        << readFile(path);
}

TEST_F(LogFileTest, MissingDirectoryThrowsAndLeavesNoFileOpen)
{
    const fs::path previous = directory / "previous.log";
    const std::string missing = (directory / "no-such-dir" / "x.log").string();
    auto& logger = zorvane::Logger::getInstance();
    // A working file is opened first, so the failed call has something to let go of.
    logger.setLogFile(previous.string());

    try
    {
        logger.setLogFile(missing);
        FAIL() << "setLogFile did not throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Failed to open log file: " + missing);
    }

    ::testing::internal::CaptureStdout();
    // The failed call has already closed the previous file, so this record falls back to standard
    // output, without a time stamp, and previous.log stays empty.
    zorvane::LogInfo() << "after";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Zorvane INFO: after\n");
    EXPECT_EQ(readFile(previous), "");
    EXPECT_FALSE(fs::exists(missing));
}

// An instance's records say whose they are in the file, after the time stamp; their text is
// the record's own.
TEST_F(LogFileTest, OriginMarksTheLineInTheFile)
{
    const fs::path path = directory / "marked.log";
    zorvane::Logger::getInstance().setLogFile(path.string());
    zorvane::LogInfoFrom("#7") << "from seven";
    zorvane::LogInfo() << "from nobody";
    // compose() leaves the origin out and does not use the record up: it is still written when it
    // ends, which is why the pattern below expects a third line, marked "#7".
    EXPECT_EQ((zorvane::LogInfoFrom("#7") << "x").compose(), "Zorvane INFO: x");
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    EXPECT_TRUE(std::regex_match(
        readFile(path), std::regex(stamp + "#7 Zorvane INFO: from seven\n" + stamp +
                                   "Zorvane INFO: from nobody\n" + stamp + "#7 Zorvane INFO: x\n")))
        << readFile(path);
}

TEST(LogRecord, TimeStampIsUtcToTheMillisecond)
{
    using namespace std::chrono;
    // 2021-03-04 05:06:07.089 UTC
    const system_clock::time_point when{seconds(1614834367) + milliseconds(89)};
    // The milliseconds are padded to three digits, so 89 becomes "089".
    EXPECT_EQ(zorvane::Logger::timeStamp(when), "2021-03-04T05:06:07.089Z");
}

} // namespace
