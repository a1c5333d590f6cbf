/*
 * Several threads log at once through the one logger of the process, and the file is read back to
 * see that no line is torn or lost. Standard output is captured meanwhile, and the threads are
 * joined before either result is read.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZorvaneLog.h"

namespace
{

namespace fs = std::filesystem;

// Records from many threads reach the file whole, one per line.
TEST(LogConcurrency, RecordsFromThreadsNeverInterleave)
{
    const fs::path path = fs::temp_directory_path() / "zorvane-log-concurrency.log";
    // The logger appends, so lines left by an earlier run would upset the count.
    fs::remove(path);
    zorvane::Logger::getInstance().setLogFile(path.string());

    constexpr int threads = 6;
    constexpr int records = 200;
    const std::string padding(300, 'p');
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [t, &padding]
            {
                for (int r = 0; r < records; ++r)
                    zorvane::LogInfo() << "t" << t << " r" << r << ' ' << padding;
            });
    for (auto& worker : workers)
        worker.join();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    std::ifstream stream(path);
    // Each thread and record number pair gives its own entry, so 6 threads of 200 records must
    // leave 1200.
    std::set<std::string> lines;
    for (std::string line; std::getline(stream, line);)
    {
        // The padding holds no blank, so the last blank marks where it starts.
        const auto space = line.rfind(' ');
        // after the time stamp and its blank
        ASSERT_EQ(line.find("Zorvane INFO: t"), line.find(' ') + 1) << line;
        ASSERT_EQ(line.substr(space + 1), padding) << line;
        lines.insert(line.substr(0, space));
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(threads * records));
    EXPECT_EQ(printed, ""); // the log file holds them all
    fs::remove(path);
}

} // namespace
