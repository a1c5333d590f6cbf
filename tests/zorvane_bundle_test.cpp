// `zorvane bundle`: a bundle that carries its product works from a fresh HOME's ~/.vst3 (the
// user's own product folder wins when it has the CSD), writes nothing into itself, logs into
// the user's resource directory; rebuilding it, or checking a product, under the version of
// the bundle already there but with other parameters warns.
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::readText;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;
using zorvane_test::writeText;

constexpr int kKsmps = 16;

// A product whose output is its input times factor times the "gain" slider.
std::string gainCsd(double factor, const std::string& version = "",
                    const std::string& extraWidget = "")
{
    // An empty version leaves the key out altogether instead of writing an empty value. The key
    // brings its own leading comma because it follows pluginId; extraWidget is spliced in the same
    // way and must start with a comma too, as secondSlider does further down.
    const std::string versionKey = version.empty() ? "" : ", \"version\": \"" + version + "\"";
    // The same arguments give the same text, which lets the tests compare a bundled CSD with a
    // fresh call. Factors are written with six decimals, 3.0 as "3.000000".
    return "<CsoundSynthesizer>\n<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \"Test\"" +
           versionKey + "}, {\"type\": \"hslider\", \"channel\": \"gain\"}" + extraWidget +
           "]\n</Zorvane>\n<CsInstruments>\nksmps = " + std::to_string(kKsmps) +
           "\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\ninstr 1\n  kGain chnget \"gain\"\n"
           "  aL, aR ins\n  outs aL * kGain * " +
           std::to_string(factor) + ", aR * kGain * " + std::to_string(factor) +
           "\nendin\n</CsInstruments>\n<CsScore>\ni 1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
}

// Every path below root, relative to it.
std::set<std::string> listing(const fs::path& root)
{
    // A set, since directory iteration has no fixed order. Two listings compare by name only: a
    // file added or removed shows, changed contents do not.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

// The peak of out divided by the peak of in, both mono-or-stereo files.
double peakOf(const fs::path& path)
{
    // Zeroed because libsndfile wants format to be 0 when it opens a file for reading. The result
    // is the largest absolute sample over all channels; the division by the input's peak happens
    // in renderedGain.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A real peak is at least 0, so an unreadable file becomes a gain of -2.5 in renderedGain and
    // fails the comparison there.
    if (file == nullptr)
        return -1.0;
    // A frame holds one sample per channel, so stereo needs twice info.frames; sf_readf_double
    // counts frames, not samples.
    std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

// Writes 0.1 s (4800 frames at 48 kHz) of a 440 Hz sine, the same in both channels. Its peak is
// the 0.4 that renderedGain divides by, since frame 900 falls on 440 * 900 / 48000 = 8.25 periods,
// a crest. If the amplitude changes here, that divisor must follow.
void writeSine(const fs::path& path)
{
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from this function alone, which has to be void for it. As the call
    // comes from SetUp, the failure also keeps the test body from running.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> samples;
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            samples.push_back(0.4 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    sf_writef_double(file, samples.data(), 4800);
    sf_close(file);
}

// Bundles are made in the author's home and rendered in the user's, so nothing left in the first
// can help a render in the second succeed. GoogleTest builds a new fixture for each test, so no
// test sees another's homes or bundles.
class ZorvaneBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const fs::path& home : {authorHome(), userHome()})
            fs::create_directories(home);
        writeProduct(scratch.path() / "src" / "Gain", gainCsd(1.0));
        writeSine(scratch.path() / "in.wav");
    }

    fs::path authorHome() const { return scratch.path() / "author"; }
    fs::path userHome() const { return scratch.path() / "user"; }
    fs::path out() const { return scratch.path() / "out"; }

    // The CSD takes the folder's name, Gain/Gain.csd. Files are overwritten in place and none is
    // removed, so a second call changes the CSD of an existing product and leaves the rest of its
    // folder as it was.
    static void writeProduct(const fs::path& dir, const std::string& csd)
    {
        writeText(dir / (dir.filename().string() + ".csd"), csd);
        writeText(dir / "zorvane" / "widgets" / "form.js", "this.props = {\"type\": \"form\"};\n");
        // The range 0 to 4 contains the 0.5 that renderedGain sets. Being automatable is what
        // makes a further hslider entry count as another parameter in the version test.
        writeText(dir / "zorvane" / "widgets" / "hslider.js",
                  "this.props = {\"type\": \"hslider\", \"channel\": \"\", \"automatable\": 1, "
                  "\"range\": {\"min\": 0, \"max\": 4, \"defaultValue\": 1, \"increment\": "
                  "0.001, \"skew\": 1}};\n");
        writeText(dir / "index.html", "<html></html>\n");
    }

    ToolRun tool(const std::string& arguments, const fs::path& home) const
    {
        return runTool(arguments, scratch.path(), {{"HOME", home.string()}});
    }

    ToolRun bundle(const std::string& product = "Gain") const
    {
        return tool("bundle " + shellQuoted((scratch.path() / "src" / product).string()) +
                        " --out " + shellQuoted(out().string()),
                    authorHome());
    }

    // Renders the sine through the product installed for the user at gain 0.5; the output's
    // peak over the input's.
    double renderedGain(const std::string& product = "Gain") const
    {
        // The render command gets the product's name, not a path, so what it finds depends on the
        // user's HOME.
        const fs::path rendered = scratch.path() / "rendered.wav";
        const ToolRun run = tool("render " + product + " --in " +
                                     shellQuoted((scratch.path() / "in.wav").string()) +
                                     " --set gain=0.5 --out " + shellQuoted(rendered.string()),
                                 userHome());
        // EXPECT, as a fatal assertion cannot stand in a function that returns a value. The status
        // matters on repeated calls, when rendered.wav from an earlier one may still be there.
        EXPECT_EQ(run.status, 0) << run.err;
        // At factor 1 the peak is 0.4 * 1 * 0.5 = 0.2, which gives 0.5; at factor 3 it is 0.6,
        // which gives 1.5.
        return peakOf(rendered) / 0.4;
    }

    TemporaryFolder scratch;
};

TEST_F(ZorvaneBundle, CarriesModuleHelperAndProduct)
{
    const ToolRun result = bundle();
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path made = out() / "Gain.vst3";
    const fs::path lv2 = out() / "Gain.lv2";
    EXPECT_EQ(result.out,
              "bundled Gain\n  bundle: " + made.string() + "\n  lv2:    " + lv2.string() + "\n");
    const fs::path binaries = made / "Contents" / "x86_64-linux";
    EXPECT_TRUE(fs::is_regular_file(binaries / "Gain.so"));
    EXPECT_TRUE(fs::is_regular_file(binaries / "zorvane-webview"));
    EXPECT_EQ(readText(made / "Contents" / "Resources" / "Gain" / "Gain.csd"), gainCsd(1.0));
    EXPECT_TRUE(fs::is_regular_file(made / "Contents" / "Resources" / "Gain" / "index.html"));
    // The LV2 bundle is flat and carries a product of its own.
    for (const char* file : {"Gain.so", "zorvane-webview", "manifest.ttl", "Gain.ttl"})
        EXPECT_TRUE(fs::is_regular_file(lv2 / file)) << file;
    EXPECT_EQ(readText(lv2 / "Resources" / "Gain" / "Gain.csd"), gainCsd(1.0));
    EXPECT_NE(readText(lv2 / "Gain.ttl").find("lv2:symbol \"gain\""), std::string::npos);
    // The author's own account is left alone.
    EXPECT_FALSE(fs::exists(authorHome() / ".vst3"));
    EXPECT_FALSE(fs::exists(authorHome() / "Library"));
}

TEST_F(ZorvaneBundle, CopiedIntoAFreshHomeItRendersAndLogsPerUser)
{
    ASSERT_EQ(bundle().status, 0);
    const fs::path installed = userHome() / ".vst3" / "Gain.vst3";
    // fs::copy creates the last directory only, and a fresh home has no .vst3 yet.
    fs::create_directories(installed.parent_path());
    fs::copy(out() / "Gain.vst3", installed, fs::copy_options::recursive);
    // The source product is gone, as on the user's machine.
    fs::remove_all(scratch.path() / "src");
    // Taken before the first render, so that a file the run leaves in the bundle shows as a
    // difference.
    const auto before = listing(installed);

    const fs::path user = userHome() / "Library" / "ZorvaneAudio" / "Gain";
    struct Case
    {
        const char* label;
        std::string userCsd; // empty: no CSD of the user's own
        double gain;
    };
    // The order counts: the first case needs a home without a CSD of its own, and the one written
    // by the second case stays there.
    const Case cases[] = {
        {"the bundle's product", "", 0.5},
        {"the user's own product first", gainCsd(3.0), 1.5},
    };
    for (const Case& c : cases)
    {
        if (!c.userCsd.empty())
            writeProduct(user, c.userCsd);
        EXPECT_NEAR(renderedGain(), c.gain, 1e-3) << c.label;
        // The log goes to the user's resource directory, made when the product had none
        // there; the bundle stays as it was.
        EXPECT_NE(readText(user / "Gain.log"), "") << c.label;
        EXPECT_EQ(listing(installed), before) << c.label;
    }
}

// A copied LV2 bundle describes the product it carries, until the user's own product with
// other parameters takes its place: check then says the bundle's Turtle is stale.
TEST_F(ZorvaneBundle, CopiedLv2BundleDescribesTheProductItsModuleLoads)
{
    ASSERT_EQ(bundle().status, 0);
    const fs::path installed = userHome() / ".lv2" / "Gain.lv2";
    fs::create_directories(installed.parent_path());
    fs::copy(out() / "Gain.lv2", installed, fs::copy_options::recursive);
    fs::remove_all(scratch.path() / "src");
    const auto before = listing(installed);
    const std::string argument = shellQuoted(installed.string());

    const ToolRun fresh = tool("check " + argument, userHome());
    EXPECT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    EXPECT_EQ(fresh.out.find("no longer describe"), std::string::npos) << fresh.out;

    writeProduct(userHome() / "Library" / "ZorvaneAudio" / "Gain",
                 gainCsd(1.0, "", ", {\"type\": \"hslider\", \"channel\": \"mix\"}"));
    const ToolRun stale = tool("check " + argument, userHome());
    EXPECT_NE(stale.out.find("warning: the installed " + (installed / "Gain.ttl").string() +
                             " no longer describes Gain"),
              std::string::npos)
        << stale.out;
    EXPECT_NE(stale.out.find("run `zorvane install "), std::string::npos) << stale.out;
    // Checking writes nothing into the bundle, nor a log for the user.
    EXPECT_EQ(listing(installed), before);
    EXPECT_FALSE(fs::exists(userHome() / "Library" / "ZorvaneAudio" / "Gain" / "Gain.log"));
}

TEST_F(ZorvaneBundle, SameVersionWithOtherParametersWarns)
{
    const std::string secondSlider = ", {\"type\": \"hslider\", \"channel\": \"mix\"}";
    struct Case
    {
        const char* label;
        std::string rebuilt;
        bool warns;
    };
    // The first case changes the factor from 1 to 2, so the CSD differs while its parameters do
    // not; the warning must follow the parameters, not the text.
    const Case cases[] = {
        {"same parameters", gainCsd(2.0, "1.2.0"), false},
        {"another parameter, same version", gainCsd(1.0, "1.2.0", secondSlider), true},
        {"another parameter, new version", gainCsd(1.0, "1.3.0", secondSlider), false},
    };
    for (const Case& c : cases)
    {
        // The second case leaves a 1.2.0 bundle with two sliders; the third must start from a
        // one-slider 1.2.0 bundle made afresh, not from a rebuild over that one.
        fs::remove_all(out());
        writeProduct(scratch.path() / "src" / "Gain", gainCsd(1.0, "1.2.0"));
        ASSERT_EQ(bundle().status, 0);
        writeProduct(scratch.path() / "src" / "Gain", c.rebuilt);
        const ToolRun rebuilt = bundle();
        ASSERT_EQ(rebuilt.status, 0) << c.label << ": " << rebuilt.err;
        EXPECT_EQ(rebuilt.err.find("warning: version 1.2.0") != std::string::npos, c.warns)
            << c.label << ": " << rebuilt.err;
        // The bundle is replaced either way.
        EXPECT_EQ(readText(out() / "Gain.vst3" / "Contents" / "Resources" / "Gain" / "Gain.csd"),
                  c.rebuilt)
            << c.label;
    }

    // check compares the product with the bundle hosts find for its name.
    writeProduct(scratch.path() / "src" / "Gain", gainCsd(1.0, "1.2.0"));
    // Clears the 1.3.0 bundle left by the last case.
    fs::remove_all(out());
    ASSERT_EQ(bundle().status, 0);
    fs::create_directories(authorHome() / ".vst3");
    fs::copy(out() / "Gain.vst3", authorHome() / ".vst3" / "Gain.vst3",
             fs::copy_options::recursive);
    // Changed only after the copy was installed, so the two differ by one slider under one
    // version.
    writeProduct(scratch.path() / "src" / "Gain", gainCsd(1.0, "1.2.0", secondSlider));
    const ToolRun checked =
        tool("check " + shellQuoted((scratch.path() / "src" / "Gain").string()), authorHome());
    // check reports the warning on stdout, where bundle wrote it to stderr.
    EXPECT_NE(checked.out.find("warning: version 1.2.0 is that of the installed " +
                               (authorHome() / ".vst3" / "Gain.vst3").string()),
              std::string::npos)
        << checked.out << checked.err;
    EXPECT_NE(checked.out.find("raise the form's \"version\""), std::string::npos) << checked.out;
    // A warning: the product itself is sound.
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

TEST_F(ZorvaneBundle, FailuresExitWithOneLineReason)
{
    const std::string product = shellQuoted((scratch.path() / "src" / "Gain").string());
    struct Case
    {
        std::string arguments;
        std::string message;
    };
    // In the last case only the tool's prefix is pinned, not the reason for the missing folder.
    const Case cases[] = {
        {"bundle " + product, "bundle needs --out DIR"},
        {"bundle --out " + shellQuoted(out().string()), "bundle takes exactly one product folder"},
        {"bundle " + product + " --out " +
             shellQuoted((scratch.path() / "src" / "Gain" / "build").string()),
         "cannot make the bundle inside the product folder"},
        {"bundle " + product + " --out " + shellQuoted(out().string()) + " --name a/b",
         "\"a/b\" is not a plain file name"},
        {"bundle " + shellQuoted((scratch.path() / "none").string()) + " --out " +
             shellQuoted(out().string()),
         "zorvane: "},
    };
    for (const Case& c : cases)
    {
        const ToolRun run = tool(c.arguments, authorHome());
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        // Exactly one newline: a usage text or a second message after the reason would fail here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "src" / "Gain" / "build" / "Gain.vst3"));
}

} // namespace
