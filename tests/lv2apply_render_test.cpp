// The LV2 form sounds as the VST 3 form does: lilv's lv2apply (a host that offers a plug-in
// no features at all, runs it one frame per call and compensates no latency) renders the
// bundled chord through the LV2 Tremolo that `zorvane install` made, and `zorvane render`
// renders it through the VST 3 Tremolo of the same install, in blocks of one frame and of 512;
// the three files agree sample for sample, at the defaults and with parameters set by port
// symbol and by channel. Neither host compensates the product's latency (one control period),
// so the files line up as they are. Skips when lv2apply is not installed.
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "ArdourTools.h"
#include "LV2Hosts.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_test;

struct RenderCase
{
    const char* label;
    std::vector<std::pair<std::string, std::string>> controls; // symbol (channel), value
};

// The largest difference between a and b, over every sample; infinity when their shapes differ.
double largestDifference(const AudioData& a, const AudioData& b)
{
    if (a.channels != b.channels || a.samples.size() != b.samples.size())
        return INFINITY;
    double largest = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        largest = std::max(largest, std::abs(a.samples[i] - b.samples[i]));
    return largest;
}

// The first frame at which a and b differ by more than tolerance, for messages.
size_t firstDifference(const AudioData& a, const AudioData& b, double tolerance)
{
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        if (std::abs(a.samples[i] - b.samples[i]) > tolerance)
            return i / static_cast<size_t>(std::max(a.channels, 1));
    return std::min(a.frames(), b.frames());
}

class Lv2applyRender : public ::testing::TestWithParam<RenderCase>
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TemporaryFolder>();
        const fs::path home = folder->path() / "home";
        installed = installForHome(home, fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo",
                                   "Tremolo", ZORVANE_MODULE);
        // The chord as 32-bit floats: lv2apply writes what it reads, render keeps the input's
        // encoding, and both then keep every bit the plug-in computed in single precision.
        auto chord = readAudio(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "chord.wav");
        if (!chord)
        {
            installed = "cannot read examples/chord.wav";
            return;
        }
        chord->format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (!writeAudio(input(), *chord))
            installed = "cannot write " + input().string();
    }
    static void TearDownTestSuite() { folder.reset(); }

    static fs::path home() { return folder->path() / "home"; }
    static fs::path input() { return folder->path() / "chord-float.wav"; }

    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::string installed;
};

TEST_P(Lv2applyRender, EqualsTheVst3RenderSampleForSample)
{
    if (!programInstalled("lv2apply"))
        GTEST_SKIP() << "lv2apply is not installed (Debian package lilv-utils)";
#if defined(__SANITIZE_ADDRESS__)
    // lv2apply is not instrumented: it cannot load an instrumented module. The plain build
    // runs this test.
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into lv2apply";
#endif
    ASSERT_EQ(installed, "");
    const RenderCase& renderCase = GetParam();
    const fs::path lv2Path = home() / ".lv2";
    const auto uris = lv2PluginUris(lv2Path);
    ASSERT_NE(std::find(uris.begin(), uris.end(), tremoloUri()), uris.end())
        << "lv2ls does not list " << tremoloUri();

    const fs::path out = folder->path() / (std::string(renderCase.label) + "-lv2.wav");
    std::string controls;
    std::string sets;
    for (const auto& [symbol, value] : renderCase.controls)
    {
        controls += " -c " + quoted(symbol) + " " + quoted(value);
        sets += " --set " + quoted(symbol + "=" + value);
    }
    const CommandResult applied =
        runCommand("env HOME=" + quoted(home().string()) + " LV2_PATH=" + quoted(lv2Path.string()) +
                   " timeout 120 lv2apply -i " + quoted(input().string()) + " -o " +
                   quoted(out.string()) + controls + " " + quoted(tremoloUri()) + " </dev/null");
    ASSERT_EQ(applied.status, 0) << applied.output;
    const auto lv2 = readAudio(out);
    ASSERT_TRUE(lv2.has_value()) << "lv2apply wrote no readable file\n" << applied.output;
    const auto chord = readAudio(input());
    ASSERT_TRUE(chord.has_value());
    EXPECT_EQ(lv2->channels, 2);
    EXPECT_EQ(lv2->rate, chord->rate);
    EXPECT_EQ(lv2->frames(), chord->frames());
    EXPECT_GT(lv2->peak(), 0.05) << "the LV2 form is silent\n" << applied.output;

    for (const int block : {1, 512})
    {
        SCOPED_TRACE("render --block " + std::to_string(block));
        const fs::path vst3Out = folder->path() / (std::string(renderCase.label) + "-vst3-" +
                                                   std::to_string(block) + ".wav");
        const ToolRun rendered =
            runTool("render Tremolo --in " + quoted(input().string()) + " --out " +
                        quoted(vst3Out.string()) + " --block " + std::to_string(block) + sets,
                    folder->path(), {{"HOME", home().string()}});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        const auto vst3 = readAudio(vst3Out);
        ASSERT_TRUE(vst3.has_value());
        ASSERT_EQ(vst3->frames(), lv2->frames());
        // Single precision: both computed the same doubles and rounded them to floats.
        const double largest = largestDifference(*lv2, *vst3);
        EXPECT_LE(largest, 1e-6) << "first differing frame " << firstDifference(*lv2, *vst3, 1e-6)
                                 << " of " << lv2->frames();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, Lv2applyRender,
    ::testing::Values(RenderCase{"Defaults", {}},
                      // A linear slider and the depth of the tremolo.
                      RenderCase{"GainAndDepth", {{"gain", "0.6"}, {"depth", "0.9"}}},
                      // A skewed slider's plain value, and a combo box item.
                      RenderCase{"RateAndWave", {{"rate", "9.5"}, {"wave", "2"}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

} // namespace
