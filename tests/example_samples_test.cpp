// The LoopPlayer example's sample files are made by scripts/make-example-samples and kept in
// the repository. The committed files must be what the script makes now (so an edit of the
// script is not left without its files), small, and of the kinds the product's list shows.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The path lies in the source tree through a compile-time definition, so the tests read the
// repository's files whatever the working directory is.
const fs::path committedDirectory =
    fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer" / "samples";

// When opened is false, samples is empty and info describes no sound, so callers check opened
// before they compare anything else.
struct Sound
{
    bool opened = false;
    // Zeroed because libsndfile wants the format field to be 0 before a file is opened for
    // reading.
    SF_INFO info{};
    std::vector<short> samples; // interleaved
};

Sound readSound(const fs::path& path)
{
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (!file)
        return sound;
    sound.opened = true;
    // Room for all the interleaved values the header promises; half a second of stereo is 22050 *
    // 2 = 44100. The second resize cuts this to the frames really read, so a truncated file gives
    // a shorter vector instead of a tail of zeros.
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    const auto read = sf_readf_short(file, sound.samples.data(), sound.info.frames);
    sound.samples.resize(static_cast<std::size_t>(read * sound.info.channels));
    sf_close(file);
    return sound;
}

// The error_code overload turns a directory that cannot be opened into an empty list. Directory
// order is unspecified, so the sort is what lets two listings be paired by index.
std::vector<fs::path> wavFiles(const fs::path& directory)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ExampleSamples, CommittedFilesAreSmallNumberedMonoAndStereoWavs)
{
    const auto files = wavFiles(committedDirectory);
    // Without this an empty or missing directory would skip the loop's checks.
    ASSERT_GE(files.size(), 3u);
    std::set<int> channelCounts;
    for (const auto& path : files)
    {
        SCOPED_TRACE(path.filename().string());
        // The longest expected data, 22050 stereo frames of 16 bits, takes 88200 bytes, which
        // leaves room for the header below 102400.
        EXPECT_LT(fs::file_size(path), 100u * 1024u);
        // A leading number puts the file in its place in the list (2 before 10).
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(path.filename().string()[0])));
        const auto sound = readSound(path);
        ASSERT_TRUE(sound.opened);
        EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(sound.info.samplerate, 44100);
        EXPECT_EQ(sound.info.frames, 22050);
        channelCounts.insert(sound.info.channels);

        // Not silent, and not clipped.
        short peak = 0;
        for (const auto sample : sound.samples)
            peak = std::max<short>(peak, static_cast<short>(std::abs(sample)));
        // A quarter of the 16-bit full scale, 8192.
        EXPECT_GT(peak, 32768 / 4);
        EXPECT_LT(peak, 32767);
    }
    // Gathered over the whole loop: both mono and stereo must occur, and no other channel count.
    EXPECT_EQ(channelCounts, (std::set<int>{1, 2}));
}

// Compares decoded samples, not file bytes, so a difference in header chunks alone does not fail
// the test.
TEST(ExampleSamples, TheScriptMakesTheCommittedFiles)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto directory =
        fs::temp_directory_path() / ("example_samples_" + std::to_string(::getpid()));
    // Leftover files of an earlier process with the same id would be counted as made by this run.
    fs::remove_all(directory);
    const std::string command = "'" + std::string(ZORVANE_SOURCE_DIR) +
                                "/scripts/make-example-samples' '" + directory.string() +
                                "' > /dev/null";
    // std::system gives a wait status, not an exit code, hence the two macros.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    const auto made = wavFiles(directory);
    const auto committed = wavFiles(committedDirectory);
    // Must stop the test on a mismatch, as the loop indexes both lists by the length of one.
    ASSERT_EQ(made.size(), committed.size());
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        SCOPED_TRACE(committed[i].filename().string());
        EXPECT_EQ(made[i].filename(), committed[i].filename());
        const auto fresh = readSound(made[i]);
        const auto kept = readSound(committed[i]);
        ASSERT_TRUE(fresh.opened && kept.opened);
        EXPECT_EQ(fresh.info.channels, kept.info.channels);
        EXPECT_EQ(fresh.samples, kept.samples);
    }
    fs::remove_all(directory);
}

} // namespace
