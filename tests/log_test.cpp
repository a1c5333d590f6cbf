/*
 * Checks what text a log record composes, when the record is written and where it goes. Some tests
 * compare compose() directly; the others let records end, which sends them through the one shared
 * Logger, and then look at captured output or read the log file back. The logger keeps the file it
 * was last given, so the file tests name their own file before logging. The test that expects
 * records on standard output needs a logger with no file set; googletest by default runs the
 * LogRecord suite, which appears first, ahead of LogFileTest.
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

// Gives the calling thread's id, so it has to run on the thread whose record is compared. The id
// has an output operator but no to_string, hence the stream.
std::string threadIdText()
{
    std::ostringstream stream;
    stream << std::this_thread::get_id();
    return stream.str();
}

// Copies the stream buffer whole, so blanks and line ends arrive unchanged. A file that cannot be
// opened gives an empty string, just as an empty file does.
std::string readFile(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Gives each test a folder of its own, which is removed with all it holds when the test ends.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart, and the test's name
        // keeps the tests of one run apart.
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
    // An INFO record has neither location nor thread, a VERBOSE one has both. The path is cut
    // after its last slash of either kind, a message already ending in a blank gets no second one
    // before the location, and 1.0 prints as "1", the stream's default form.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The line number after the bracket is left open, as it moves with edits.
    EXPECT_EQ(text.rfind("Zorvane VERBOSE: x log_test.cpp (", 0), 0u) << text;
    // TestBody is the method that the TEST macro makes of this block.
    EXPECT_NE(text.find(") TestBody [Thread ID: "), std::string::npos) << text;
}

TEST(LogRecord, RecordOnAnotherThreadCarriesThatThreadsId)
{
    std::string composed, id;
    std::thread worker(
        [&]
        {
            composed = zorvane::LogVerbose("f.cpp", 1, "w").compose();
            id = threadIdText();
        });
    // Joining first makes the worker's writes to both strings visible here.
    worker.join();
    EXPECT_EQ(composed, "Zorvane VERBOSE: f.cpp (1) w [Thread ID: " + id + "]");
    // This thread is still running, so the worker cannot have been given the same id.
    EXPECT_NE(id, threadIdText());
}

TEST(LogRecord, WrittenOnceWhenTheLiveRecordEnds)
{
    ::testing::internal::CaptureStdout();
    {
        auto first = zorvane::LogInfo();
        first << "one";
        // The move hands over the text and the duty to write it. At the closing brace second ends
        // first and writes "one two"; first then ends and must add nothing.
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
        // Text already in the file shows that neither setLogFile() call truncates it.
        std::ofstream existing(path);
        existing << "earlier\n";
    }
    auto& logger = zorvane::Logger::getInstance();
    ::testing::internal::CaptureStdout();
    logger.setLogFile(path.string());
    zorvane::LogInfo() << "first";
    logger.setLogFile(path.string());
    zorvane::LogInfo() << "second\nand its second line";
    // With a log file, nothing reaches standard output (a host's, in a plug-in).
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    // The pattern has to match the whole file. A message with a line break becomes two stamped
    // lines, of which just the first repeats the "Zorvane INFO: " prefix.
    EXPECT_TRUE(std::regex_match(
        readFile(path), std::regex("earlier\n" + stamp + "Zorvane INFO: first\n" + stamp +
                                   "Zorvane INFO: second\n" + stamp + "and its second line\n")))
        << readFile(path);
}

// A log that cannot be written never stops its caller: the records go to standard error,
// which says once for each path that the log cannot be written.
TEST_F(LogFileTest, AnUnwritableLogSendsRecordsToStandardErrorAndSaysSoOnce)
{
    const fs::path previous = directory / "previous.log";
    fs::create_directories(directory / "folder.log");
    // Two ways to fail: the parent folder is missing, or the path is itself a folder.
    const std::string unwritable[] = {(directory / "no-such-dir" / "x.log").string(),
                                      (directory / "folder.log").string()};
    auto& logger = zorvane::Logger::getInstance();
    for (const auto& path : unwritable)
    {
        SCOPED_TRACE(path);
        // Each round starts from a working log, so records on standard error show that a failed
        // call also lets go of the file before it.
        EXPECT_TRUE(logger.setLogFile(previous.string()));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(logger.setLogFile(path));
        zorvane::LogInfo() << "after";
        // Fails again, but the expected output below holds the notice once.
        EXPECT_FALSE(logger.setLogFile(path));
        zorvane::LogInfo() << "again";
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Zorvane: the log " + path +
                      " cannot be written; records go to standard error\n"
                      "Zorvane INFO: after\nZorvane INFO: again\n");
    }
    EXPECT_EQ(readFile(previous), "");
    // The logger does not make missing parent folders.
    EXPECT_FALSE(fs::exists(directory / "no-such-dir"));
}

// A chatty orchestra fills the log for as long as the host runs: past its limit the file is
// renamed, replacing the one renamed before, and a new one begins.
TEST_F(LogFileTest, ALogPastItsLimitIsRotatedOnce)
{
    const fs::path path = directory / "Chatty.log";
    const fs::path old = directory / "Chatty.old.log";
    EXPECT_EQ(zorvane::Logger::rotatedPath(path.string()), old.string());
    {
        // An older rotation is already there, so the first rename has to replace a file.
        std::ofstream earlier(old);
        earlier << "the rotation before\n";
    }
    auto& logger = zorvane::Logger::getInstance();
    ASSERT_TRUE(logger.setLogFile(path.string()));
    const std::string line(1000, 'x');
    const auto limit = zorvane::Logger::kMaxFileBytes;
    // Past the limit twice over: two rotations, the second of which replaces the first.
    const auto records = 2 * limit / line.size() + 100;
    for (std::uintmax_t i = 0; i < records; ++i)
        zorvane::LogInfo() << line;
    zorvane::LogInfo() << "last";
    ASSERT_TRUE(fs::exists(old));
    // A record is 1000 characters plus stamp, prefix and line end, so two line lengths leave room
    // for the one at which the file is rotated.
    EXPECT_LE(fs::file_size(path), limit);
    EXPECT_LE(fs::file_size(old), limit + 2 * line.size());
    EXPECT_GT(fs::file_size(old), limit - 2 * line.size());
    EXPECT_EQ(readFile(old).find("the rotation before"), std::string::npos);
    const std::string current = readFile(path);
    EXPECT_NE(current.find("Zorvane INFO: last\n"), std::string::npos);
    // Every line of both files is a whole record.
    std::ifstream oldLines(old);
    // A record split between the files would leave a line without its full 1000 characters.
    for (std::string text; std::getline(oldLines, text);)
        ASSERT_TRUE(text.ends_with(line)) << text.substr(0, 80);
}

// An instance's records say whose they are in the file, after the time stamp; their text is
// the record's own.
TEST_F(LogFileTest, OriginMarksTheLineInTheFile)
{
    const fs::path path = directory / "marked.log";
    zorvane::Logger::getInstance().setLogFile(path.string());
    zorvane::LogInfoFrom("#7") << "from seven";
    zorvane::LogInfo() << "from nobody";
    // compose() leaves the origin out, yet this temporary record is still written when the
    // statement ends, which is why the file is expected to hold a third line.
    EXPECT_EQ((zorvane::LogInfoFrom("#7") << "x").compose(), "Zorvane INFO: x");
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    EXPECT_TRUE(std::regex_match(
        readFile(path), std::regex(stamp + "#7 Zorvane INFO: from seven\n" + stamp +
                                   "Zorvane INFO: from nobody\n" + stamp + "#7 Zorvane INFO: x\n")))
        << readFile(path);
}

// Uses a fixed moment, so the text is exact whatever the local time zone. The 89 milliseconds have
// to be padded to "089".
TEST(LogRecord, TimeStampIsUtcToTheMillisecond)
{
    using namespace std::chrono;
    // 2021-03-04 05:06:07.089 UTC
    const system_clock::time_point when{seconds(1614834367) + milliseconds(89)};
    EXPECT_EQ(zorvane::Logger::timeStamp(when), "2021-03-04T05:06:07.089Z");
}

} // namespace
