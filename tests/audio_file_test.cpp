// Audio files decoded and resampled for function tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sndfile.h>

#include "SoundFileFixtures.h"
#include "ZorvaneUtils.h"

namespace fs = std::filesystem;
using namespace soundfixtures;
using zorvane::File::readAudioFile;

namespace
{

// Gives each test a folder of its own under the system's temporary directory and removes it
// afterwards. path() joins a name to directory and creates nothing, so it is of use once SetUp has
// run.
class AudioFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory =
            fs::temp_directory_path() /
            ("zorvane_audio_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
    }
    // Runs after a failed ASSERT too, so a test can return early without leaving its files behind.
    void TearDown() override { fs::remove_all(directory); }
    std::string path(const std::string& name) const { return (directory / name).string(); }

    fs::path directory;
};

// Largest absolute difference over the indexes from up to but not including to. It stops at the
// end of the shorter vector and gives 0 when nothing was compared, so a caller must check the
// lengths as well: {0.1, 0.5} against {0.1, 0.2, 0.9} over 0 to 3 gives 0.3, the third value
// unseen.
double maxDifference(const std::vector<double>& a, const std::vector<double>& b, size_t from,
                     size_t to)
{
    double worst = 0;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

} // namespace

TEST_F(AudioFileTest, DecodesEachFormatInterleaved)
{
    struct Case
    {
        const char* name;
        int format;
        // Upper bound for whichever check the case reaches: the worst sample difference, or the
        // distance of the peak from 0.5.
        double tolerance;
    };
    const std::vector<Case> cases = {
        {"wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-4},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-6},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1e-6},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05},
        {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.1},
    };
    constexpr int rate = 48000, frames = 48000;
    for (const int channels : {1, 2})
        for (const auto& c : cases)
        {
            const auto file = path(std::to_string(channels) + c.name);
            ASSERT_TRUE(writeSoundFile(file, c.format, channels, rate, frames)) << c.name;
            const auto sound = readAudioFile<double>(file, rate);
            ASSERT_EQ(sound.numChannels, channels) << c.name;
            // numSamples counts values over all channels, not frames: 48000 stereo frames are
            // 96000.
            ASSERT_EQ(sound.numSamples, static_cast<int32_t>(sound.data.size())) << c.name;
            const auto expected = expectedValues(channels, rate, frames);
            if (c.format & (SF_FORMAT_WAV | SF_FORMAT_FLAC))
            {
                // Stops here on a wrong length, because maxDifference would pass over the surplus
                // values.
                ASSERT_EQ(sound.data.size(), expected.size()) << c.name;
                EXPECT_LT(maxDifference(sound.data, expected, 0, expected.size()), c.tolerance)
                    << c.name;
            }
            else
            {
                // Lossy codecs pad and delay; the length stays close and the level is kept.
                EXPECT_NEAR(static_cast<double>(sound.data.size()), expected.size(),
                            0.1 * expected.size())
                    << c.name;
                double peak = 0;
                for (double v : sound.data)
                    peak = std::max(peak, std::abs(v));
                EXPECT_NEAR(peak, 0.5, c.tolerance) << c.name;
            }
        }
}

TEST_F(AudioFileTest, ResamplesToTheTargetRate)
{
    constexpr int fileRate = 44100, targetRate = 48000;
    const auto file = path("stereo44.wav");
    ASSERT_TRUE(writeSoundFile(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, fileRate, fileRate));
    const auto sound = readAudioFile<double>(file, targetRate);
    ASSERT_EQ(sound.numChannels, 2);
    // The file holds one second, so 44100 frames become 48000, or 96000 values; the allowance of 4
    // values is two stereo frames.
    EXPECT_NEAR(sound.numSamples, 2 * targetRate, 2 * 2);
    // The same tones at the new rate, left and right still apart (away from the edges).
    const auto expected = expectedValues(2, targetRate, targetRate);
    // Skips 2000 interleaved values, which is 1000 stereo frames, at each end.
    EXPECT_LT(maxDifference(sound.data, expected, 2000, expected.size() - 2000), 1e-3);
}

TEST_F(AudioFileTest, MissingOrUnreadableFileGivesEmptyResultAndOneRecord)
{
    const auto notAudio = path("notes.txt");
    {
        std::FILE* f = std::fopen(notAudio.c_str(), "w");
        std::fputs("not audio", f);
        std::fclose(f);
    }
    for (const auto& file : {path("missing.wav"), notAudio, directory.string()})
    {
        ::testing::internal::CaptureStdout();
        const auto sound = readAudioFile<double>(file, 48000);
        // The capture ends before the checks, because gtest writes its failures to stdout as well
        // and they would be swallowed.
        const auto out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(sound.data.empty()) << file;
        EXPECT_EQ(sound.numChannels, 0);
        EXPECT_EQ(sound.numSamples, 0);
        const std::string record = "Audio file " + file + " not read: ";
        EXPECT_NE(out.find(record), std::string::npos) << file << "\n" << out;
        // First and last occurrence coincide when the record appears once; the check above rules
        // out that both are npos.
        EXPECT_EQ(out.find(record), out.rfind(record)) << file;
    }
}
