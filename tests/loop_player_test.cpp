// The LoopPlayer example, installed as a user installs it and run by the plug-in: its
// orchestra compiles with the widget opcodes, the sample list is filled from its samples
// folder, and what the page chooses (a list item, a file from the panel, the play button) is
// heard, drawn in the waveform display and described by the widgets the orchestra moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IFileChooser.h"
#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneUtils.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_test;
using nlohmann::json;

constexpr double rate = 44100.0; // the sample files' rate, so a table holds the file unchanged
constexpr int ksmps = 32;

// A page message whose payload travels as JSON text, as the page posts it.
std::string pageMessage(const std::string& command, const json& payload)
{
    return json{{"command", command}, {"obj", payload.dump()}}.dump();
}

double rms(const std::vector<double>& signal, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += signal[i] * signal[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class LoopPlayer : public testing::Test
{
protected:
    LoopPlayer() : product("LoopPlayer")
    {
        fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer", product.productDir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        chooser = std::make_shared<iplug::ScriptedFileChooser>();
        iplug::IFileChooser::SetFileChooser(chooser);
        host = std::make_unique<iplug::HostDriver>(
            std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
        host->setProcessing(rate, 256);
        int parent = 0;
        plugin().OpenWindow(&parent);
        web->SimulatePageLoaded();
        web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad", json::object()));
    }

    ~LoopPlayer() override { iplug::IFileChooser::SetFileChooser(nullptr); }

    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }

    const json& widget(const std::string& channel)
    {
        const auto [found, exists] = plugin().engine.getWidget(channel);
        static const json none;
        return exists ? *found : none;
    }

    int parameter(const std::string& name)
    {
        for (int i = 0; i < plugin().NParams(); ++i)
            if (plugin().GetParam(i)->GetName() == name)
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // Runs the given seconds of input (silence when empty) the way a host does, with idle
    // calls between blocks, and returns both output channels.
    Planar run(double seconds, double inputLeft = 0.0, double inputRight = 0.0)
    {
        const int frames = static_cast<int>(seconds * rate);
        Planar output(2);
        for (int done = 0; done < frames; done += 882)
        {
            const int n = std::min(882, frames - done);
            const Planar input{std::vector<double>(static_cast<std::size_t>(n), inputLeft),
                               std::vector<double>(static_cast<std::size_t>(n), inputRight)};
            const auto block = host->process(input, n);
            for (std::size_t c = 0; c < 2; ++c)
                output[c].insert(output[c].end(), block[c].begin(), block[c].end());
            host->idle();
        }
        return output;
    }

    std::string sample(const std::string& name) const
    {
        return fs::canonical(fs::path(product.productDir()) / "samples" / name).string();
    }

    void choose(const std::string& path)
    {
        web->SimulateMessage(
            pageMessage("parameterChange",
                        {{"channelType", "string"}, {"channel", "sample"}, {"value", path}}));
    }

    void openFromPanel()
    {
        web->SimulateMessage(pageMessage("fileOpen", {{"channel", "userFile"}}));
    }

    int tableLength(int number) { return csoundTableLength(plugin().engine.csound, number); }

    ScopedProduct product;
    iplug::ScopedRecordingWebView web;
    std::shared_ptr<iplug::ScriptedFileChooser> chooser;
    std::unique_ptr<iplug::HostDriver> host;
};

TEST_F(LoopPlayer, CompilesWithTheWidgetOpcodesAndMakesItsParameters)
{
    ASSERT_EQ(plugin().engine.compileResult, 0)
        << readTextFile(zorvane::File::withExtension(product.csdPath(), ".log"));
    // The list and the file button carry strings and are no host parameters.
    ASSERT_EQ(plugin().NParams(), 4);
    EXPECT_STREQ(plugin().GetParam(0)->GetName(), "play");
    EXPECT_STREQ(plugin().GetParam(1)->GetName(), "speed");
    EXPECT_STREQ(plugin().GetParam(2)->GetName(), "sampleLevel");
    EXPECT_STREQ(plugin().GetParam(3)->GetName(), "inputLevel");
}

TEST_F(LoopPlayer, ListHoldsTheSampleFilesInNumericOrder)
{
    const auto& list = widget("sample");
    EXPECT_EQ(list["channelType"], "string");
    EXPECT_EQ(list["items"], sample("1-sine.wav") + ", " + sample("2-noise.wav") + ", " +
                                 sample("3-beat.wav") + ", " + sample("10-chord.wav"));
}

TEST_F(LoopPlayer, StartsWithTheFirstSampleShownAndPlaying)
{
    const auto output = run(0.35);
    // 1-sine.wav: a 440 Hz sine of amplitude 0.5, at the default sample level 0.7, both sides.
    EXPECT_NEAR(rms(output[0], 4410, output[0].size()), 0.5 * 0.7 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(output[0], output[1]);

    const auto& display = widget("waveform");
    EXPECT_EQ(fs::path(display["file"].get<std::string>()).filename(), "1-sine.wav");
    EXPECT_EQ(tableLength(100), 22050);
    EXPECT_NEAR(display["samples"].size(), 560.0, 1.0);
    EXPECT_EQ(widget("sampleName")["text"], "1-sine.wav");
    EXPECT_EQ(widget("info")["text"], "1 channel(s), 0.50 s at 44100 Hz");

    // The playhead travels over the display and the meter follows the output.
    const double left = widget("playhead")["bounds"]["left"].get<double>();
    EXPECT_GT(left, 20.0);
    EXPECT_LT(left, 20.0 + 560.0);
    EXPECT_NEAR(widget("outputLevel")["value"].get<double>(), 0.5 * 0.7 / std::sqrt(2.0), 0.02);
}

TEST_F(LoopPlayer, AChosenItemIsShownAndPlayed)
{
    run(0.1);
    choose(sample("10-chord.wav"));
    const auto output = run(0.5);
    EXPECT_EQ(widget("waveform")["file"], sample("10-chord.wav"));
    EXPECT_EQ(tableLength(100), 2 * 22050) << "a stereo file fills the table interleaved";
    EXPECT_EQ(widget("sample")["value"], sample("10-chord.wav"));
    EXPECT_EQ(widget("sampleName")["text"], "10-chord.wav");
    EXPECT_EQ(widget("info")["text"], "2 channel(s), 0.50 s at 44100 Hz");
    // 200 and 250 Hz on the left, 250 and 300 Hz on the right: each side two sines of 0.25.
    const std::size_t from = output[0].size() / 2;
    EXPECT_NEAR(rms(output[0], from, output[0].size()), 0.7 * 0.25, 0.01);
    EXPECT_NEAR(rms(output[1], from, output[1].size()), 0.7 * 0.25, 0.01);
    EXPECT_NE(output[0], output[1]);
}

TEST_F(LoopPlayer, AReopenedProjectPlaysTheChosenSample)
{
    run(0.1);
    choose(sample("10-chord.wav"));
    run(0.2);
    const iplug::IByteChunk saved = host->saveState();

    // The project is opened again: a new instance gets the saved state before it plays.
    host = std::make_unique<iplug::HostDriver>(
        std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
    host->setProcessing(rate, 256);
    ASSERT_EQ(host->restoreState(saved), saved.Size());
    EXPECT_EQ(widget("sample")["value"], sample("10-chord.wav"));
    const auto output = run(0.5);
    EXPECT_EQ(widget("waveform")["file"], sample("10-chord.wav"));
    EXPECT_EQ(tableLength(100), 2 * 22050);
    EXPECT_EQ(widget("sampleName")["text"], "10-chord.wav");
    const std::size_t from = output[0].size() / 2;
    EXPECT_NEAR(rms(output[1], from, output[1].size()), 0.7 * 0.25, 0.01);
    EXPECT_NE(output[0], output[1]); // the stereo chord, not the first sample's mono sine
}

TEST_F(LoopPlayer, FilePanelChoicesAreTakenUpAndACancelChangesNothing)
{
    run(0.1);
    chooser->AddChoice(sample("3-beat.wav"));
    openFromPanel();
    run(0.2);
    EXPECT_EQ(widget("waveform")["file"], sample("3-beat.wav"));
    EXPECT_EQ(widget("sampleName")["text"], "3-beat.wav");

    chooser->AddCancel();
    openFromPanel();
    run(0.2);
    EXPECT_EQ(widget("waveform")["file"], sample("3-beat.wav"));
    EXPECT_EQ(widget("playhead")["visible"], 1.0);
}

TEST_F(LoopPlayer, AFileThatIsNoSoundIsReportedAndNotPlayed)
{
    run(0.1);
    product.writeFile("notes.txt", "not a sound\n");
    chooser->AddChoice(fs::canonical(fs::path(product.productDir()) / "notes.txt").string());
    openFromPanel();
    const auto output = run(0.3);
    EXPECT_THAT(widget("info")["text"].get<std::string>(), testing::HasSubstr("Cannot play"));
    EXPECT_EQ(widget("playhead")["visible"], 0.0);
    EXPECT_EQ(rms(output[0], output[0].size() - 4410, output[0].size()), 0.0);
}

TEST_F(LoopPlayer, PlayButtonStopsAndRestartsThePlayer)
{
    run(0.2);
    host->automate(parameter("play"), 0.0);
    auto output = run(0.3);
    EXPECT_EQ(rms(output[0], output[0].size() - 4410, output[0].size()), 0.0);
    EXPECT_EQ(widget("playhead")["colour"]["fill"], "#9aa0a6");
    EXPECT_EQ(widget("info")["text"], "1 channel(s), 0.50 s at 44100 Hz") << "still described";
    EXPECT_EQ(widget("playhead")["visible"], 1.0);

    host->automate(parameter("play"), 1.0);
    output = run(0.3);
    EXPECT_GT(rms(output[0], output[0].size() - 4410, output[0].size()), 0.2);
    EXPECT_EQ(widget("playhead")["colour"]["fill"], "#8ab4f8");
}

TEST_F(LoopPlayer, InputIsMixedAtTheInputLevel)
{
    host->automate(parameter("play"), 0.0);
    run(0.1);
    auto output = run(0.1, 0.25, -0.5);
    EXPECT_EQ(output[0].back(), 0.25);
    EXPECT_EQ(output[1].back(), -0.5);

    host->automate(parameter("inputLevel"), 0.5);
    output = run(0.5, 0.25, -0.5); // the level glides there
    EXPECT_NEAR(output[0].back(), 0.125, 1e-6);
    EXPECT_NEAR(output[1].back(), -0.25, 1e-6);
}

TEST_F(LoopPlayer, MeterTurnsRedWhileTheOutputClips)
{
    run(0.1);
    run(0.1, 1.0, 1.0);
    EXPECT_EQ(widget("outputLevel")["colour"]["tracker"]["fill"], "#f28b82");
    run(0.7);
    EXPECT_EQ(widget("outputLevel")["colour"]["tracker"]["fill"], "#81c995");
}

} // namespace
