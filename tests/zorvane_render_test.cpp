// `zorvane render` through real installed products: a gain product's output is its input
// times the gain one control period late, parameters set by channel name, MIDI notes and
// controllers from a Standard MIDI File reach the orchestra at their times, and failures
// exit with a one-line reason.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;
using zorvane_test::writeText;

// Test signals are generated at this rate, and the tests turn seconds into frames with it: 0.25 s
// is frame 12000.
constexpr int kRate = 48000;
// Written into every test CSD as ksmps and also used as the expected delay in expectGained, so the
// two cannot drift apart.
constexpr int kKsmps = 16;

// The tests rely on these numbers: the default of 1 makes a render without --set a unity gain, and
// the 0 to 4 range is quoted in the refusals of gain=9 and gain=loud.
const char* const kSliderDescriptor =
    "this.props = {\"type\": \"hslider\", \"channel\": \"\", \"automatable\": 1, \"range\": "
    "{\"min\": 0, \"max\": 4, \"defaultValue\": 1, \"increment\": 0.001, \"skew\": 1}};\n";
const char* const kFormDescriptor = "this.props = {\"type\": \"form\"};\n";

std::string productCsd(const std::string& widgets, const std::string& orchestra)
{
    // -M0 opens Csound's MIDI input, which the plug-in feeds with the host's MIDI.
    return "<CsoundSynthesizer>\n<CsOptions>\n-M0\n</CsOptions>\n<Zorvane>\n[{\"type\": \"form\", "
           "\"pluginId\": \"Test\"}" +
           widgets + "]\n</Zorvane>\n<CsInstruments>\nksmps = " + std::to_string(kKsmps) +
           "\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n" + orchestra +
           "</CsInstruments>\n<CsScore>\ni 1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
}

// Multiplies each channel by the "gain" slider.
const std::string kGainCsd = productCsd(
    ", {\"type\": \"hslider\", \"channel\": \"gain\"}",
    "instr 1\n  kGain chnget \"gain\"\n  aL, aR ins\n  outs aL * kGain, aR * kGain\nendin\n");

// Left: 0.25 while a MIDI note is held; right: controller 1 of MIDI channel 1, 0 to 1.
const std::string kDroneCsd =
    productCsd("", "massign 0, 2\ninstr 1\n  kCc ctrl7 1, 1, 0, 1\n  outs a(0), a(kCc)\nendin\n"
                   "instr 2\n  outs a(0.25), a(0)\nendin\n");

// A whole sound file in memory. The default value, with no channels and no samples, is also what
// readAudio returns when a file cannot be opened.
struct Audio
{
    int channels = 0;
    int rate = 0;
    // The libsndfile format word, container and sample encoding combined, so one comparison checks
    // both.
    int format = 0;
    std::vector<double> samples; // interleaved
    // Does no bounds check: callers compare channel and frame counts first. In stereo, frame 3 of
    // channel 1 is sample 3 * 2 + 1 = 7.
    double at(size_t frame, int channel) const
    {
        return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
    // The max keeps a default Audio from dividing by zero: it counts 0 / 1 = 0 frames, while 48000
    // stereo samples count 24000.
    size_t frames() const { return samples.size() / static_cast<size_t>(std::max(channels, 1)); }
};

// Returns void because ASSERT_NE needs it. A failed assertion leaves only this helper, not the
// test that called it.
void writeAudio(const fs::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, not samples: passing samples.size() for a stereo signal would read
    // twice past what the vector holds.
    sf_writef_double(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    // Closing completes the header and flushes the data, which must happen before the tool opens
    // the file.
    sf_close(file);
}

// Reports no failure itself: a file that cannot be opened comes back empty with format 0, so the
// caller's check of the frames, channels or format fails.
Audio readAudio(const fs::path& path)
{
    // libsndfile wants the format field zero when it opens a file for reading, hence the zeroed
    // struct.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr)
        return audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.format = info.format;
    // The vector gets its full size first because the read writes through the raw pointer: 24000
    // stereo frames need 48000 doubles.
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Two different signals, so that swapped or mixed channels show.
Audio testSignal(int channels, size_t frames)
{
    // Channel 0 carries a 220 Hz sine and channel 1 one at 330 Hz, each with a small repeatable
    // pattern on top. The peak stays below 0.45, yet gains of 2.5 and 3 lift it past 1.0, which
    // the float format holds without clipping.
    Audio audio{channels, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(0.4 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * i / kRate) +
                                    0.05 * ((i * 7919 + c * 104729) % 17) / 17.0);
    return audio;
}

// A format 0 file at 480 ticks a quarter and 60 beats a minute (480 ticks a second):
// note 60 on at tick 120 and off at 360, controller 1 set to 127 at tick 240.
std::vector<uint8_t> droneMidi()
{
    // clang-format off
    const std::vector<uint8_t> events = {
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // tempo: 1,000,000 us a quarter
        0x78, 0x90, 60, 100,                      // +120 ticks: note on
        0x78, 0xB0, 1, 127,                       // +120 ticks: controller 1
        0x78, 0x80, 60, 0,                        // +120 ticks: note off
        0x00, 0xFF, 0x2F, 0x00,                   // end of track
    };
    // The track length is a four-byte big-endian number of which only the last byte is filled, so
    // the events must stay under 256 bytes. The division 0x01, 0xE0 is 1 * 256 + 224 = 480.
    std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, // format 0, 1 track, 480 ticks
        'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size()),
    };
    // clang-format on
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

// Each test gets a fresh fixture, with its own scratch folder and a home inside it. Products are
// installed and rendered with HOME pointing there, so tests share no installed products, and paths
// in expected messages are built from the same home.
class ZorvaneRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before the first install, since tool() hands it to the command as HOME.
        home = scratch.path() / "home";
        fs::create_directories(home);
        install("Gain", kGainCsd);
        install("Drone", kDroneCsd);
    }

    // Lays out a product folder and installs it with the tool itself. Other files the product
    // needs, such as a further widget descriptor, have to be written to the same folder before
    // this call. The assertion leaves only this helper, so a test goes on after a failed install,
    // with the failure recorded.
    void install(const std::string& name, const std::string& csd)
    {
        const fs::path dir = scratch.path() / "products" / name;
        writeText(dir / (name + ".csd"), csd);
        writeText(dir / "zorvane" / "widgets" / "form.js", kFormDescriptor);
        writeText(dir / "zorvane" / "widgets" / "hslider.js", kSliderDescriptor);
        writeText(dir / "index.html", "<html></html>\n");
        const ToolRun result = tool("install " + shellQuoted(dir.string()));
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // The one way the fixture starts the tool. The arguments form a shell command line, so paths
    // in them must be quoted, as path() does.
    ToolRun tool(const std::string& arguments) const
    {
        return runTool(arguments, scratch.path(), {{"HOME", home.string()}});
    }

    ToolRun render(const std::string& arguments) const { return tool("render " + arguments); }

    // For command lines only: the result carries shell quoting. Code that opens a file or expects
    // its name in a message uses scratch.path() directly.
    std::string path(const std::string& name) const
    {
        return shellQuoted((scratch.path() / name).string());
    }

    TemporaryFolder scratch;
    fs::path home;
};

// out[n + ksmps] == in[n] * gain, and the first control period is silent.
void expectGained(const Audio& in, const Audio& out, double gain, const std::string& what)
{
    // These two checks must be fatal, because at() below would index past the samples of a shorter
    // or mono output. Equal lengths together with the delay mean that the last 16 input frames do
    // not appear in the output.
    ASSERT_EQ(out.channels, 2) << what;
    ASSERT_EQ(out.frames(), in.frames()) << what;
    // Only the largest deviation is kept, so a wrong render gives one failure instead of
    // thousands.
    double worst = 0.0;
    for (size_t i = 0; i < out.frames(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const int from = in.channels == 1 ? 0 : c;
            // The test on i also guards the subtraction, which is unsigned and would wrap for
            // frames 0 to 15. Output frame 16 is compared with input frame 0.
            const double expected = i < kKsmps ? 0.0 : in.at(i - kKsmps, from) * gain;
            worst = std::max(worst, std::abs(out.at(i, c) - expected));
        }
    // The margin covers the rounding of single-precision samples, about 1e-7 at these levels.
    EXPECT_LT(worst, 1e-6) << what;
}

TEST_F(ZorvaneRender, GainProductMultipliesItsInputAfterOneControlPeriod)
{
    // 24000 frames at 48000 Hz are the 0.50 s that the report has to name.
    const Audio stereo = testSignal(2, 24000);
    const Audio mono = testSignal(1, 24000);
    writeAudio(scratch.path() / "stereo.wav", stereo);
    writeAudio(scratch.path() / "mono.wav", mono);
    struct Case
    {
        std::string arguments;
        const Audio* input;
        double gain;
    };
    // Blocks of 100 and 1 frames do not line up with the 16-frame control period, yet the expected
    // delay stays at 16 frames.
    const Case cases[] = {
        {"--in " + path("stereo.wav"), &stereo, 1.0}, // the slider's default
        {"--in " + path("stereo.wav") + " --set gain=0.5", &stereo, 0.5},
        {"--in " + path("stereo.wav") + " --set gain=2.5 --block 100", &stereo, 2.5},
        {"--in " + path("stereo.wav") + " --set gain=0.25 --block 1", &stereo, 0.25},
        {"--in " + path("mono.wav") + " --set gain=3", &mono, 3.0}, // mono feeds both inputs
    };
    for (const auto& c : cases)
    {
        const ToolRun result = render("Gain " + c.arguments + " --out " + path("out.wav"));
        ASSERT_EQ(result.status, 0) << c.arguments << "\n" << result.err;
        // rfind with position 0 can only match at the start, so this is a "starts with" check.
        EXPECT_EQ(result.out.rfind("rendered 0.50 s of ", 0), 0u) << result.out;
        // The report's levels differ by the gain.
        double inPeak = 0, inRms = 0, outPeak = 0, outRms = 0;
        // The scan needs to begin exactly at the levels, so the text before them, which this test
        // does not fix further, is skipped first.
        const size_t levels = result.out.find("\n  input:");
        ASSERT_NE(levels, std::string::npos) << result.out;
        ASSERT_EQ(std::sscanf(result.out.c_str() + levels,
                              "\n  input:  peak %lf dBFS, RMS %lf dBFS\n  output: peak %lf dBFS, "
                              "RMS %lf dBFS",
                              &inPeak, &inRms, &outPeak, &outRms),
                  4)
            << result.out;
        // A gain of 0.5 must show as 20 * log10(0.5) = -6.02 dB. The 0.11 dB leaves room for
        // rounding in the printed levels; the RMS also shifts very slightly because 16 silent
        // frames replace the last 16 of the input.
        EXPECT_NEAR(outPeak - inPeak, 20 * std::log10(c.gain), 0.11) << result.out;
        EXPECT_NEAR(outRms - inRms, 20 * std::log10(c.gain), 0.11) << result.out;
        const Audio out = readAudio(scratch.path() / "out.wav");
        EXPECT_EQ(out.rate, kRate);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "the input's format";
        expectGained(*c.input, out, c.gain, c.arguments);
    }
}

TEST_F(ZorvaneRender, OutputFamilyFollowsTheExtension)
{
    Audio pcm = testSignal(2, 4800);
    // Only the encoding on disk changes: the samples stay doubles and libsndfile converts them
    // while writing.
    pcm.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(scratch.path() / "pcm.wav", pcm);
    // The extension picks the container and the input's 16-bit encoding carries over; a name
    // without an extension keeps the input's WAV.
    const std::pair<std::string, int> cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const auto& [name, format] : cases)
    {
        const ToolRun result = render("Gain --in " + path("pcm.wav") + " --out " + path(name));
        ASSERT_EQ(result.status, 0) << name << "\n" << result.err;
        EXPECT_EQ(readAudio(scratch.path() / name).format, format) << name;
    }
}

TEST_F(ZorvaneRender, MidiFileReachesTheOrchestraAtItsTimes)
{
    const std::vector<uint8_t> midi = droneMidi();
    // The string is built from iterators because the MIDI data contains zero bytes, at which a C
    // string would end.
    writeText(scratch.path() / "drone.mid", std::string(midi.begin(), midi.end()));
    // The plug-in hands a block's MIDI to Csound before the block: blocks of one control
    // period place each event within a period of its time.
    const ToolRun result = render("Drone --midi " + path("drone.mid") + " --seconds 1 --block " +
                                  std::to_string(kKsmps) + " --out " + path("drone.wav"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("rendered 1.00 s of silence through Drone", 0), 0u) << result.out;
    const Audio out = readAudio(scratch.path() / "drone.wav");
    ASSERT_EQ(out.frames(), static_cast<size_t>(kRate));

    // The note sounds from 0.25 s to 0.75 s; controller 1 is full from 0.5 s on.
    auto firstFrame = [&](int channel, auto&& predicate, size_t from)
    {
        // Yields the first matching frame, or out.frames() when none matches. That is 48000 here,
        // far from each expected position, so an event that never arrives fails the checks below.
        for (size_t i = from; i < out.frames(); ++i)
            if (predicate(out.at(i, channel)))
                return i;
        return out.frames();
    };
    const size_t noteOn = firstFrame(
        0, [](double x) { return x > 0.2; }, 0);
    // The search starts at the note's onset, since the silence before it would already match at
    // frame 0.
    const size_t noteOff = firstFrame(
        0, [](double x) { return x < 0.01; }, noteOn);
    const size_t controller = firstFrame(
        1, [](double x) { return x > 0.99; }, 0);
    // Tick 120 of 480 a second is 0.25 s, frame 12000. The tolerance is two control periods, 32
    // frames.
    EXPECT_NEAR(static_cast<double>(noteOn), 0.25 * kRate, 2 * kKsmps);
    EXPECT_NEAR(static_cast<double>(noteOff), 0.75 * kRate, 2 * kKsmps);
    EXPECT_NEAR(static_cast<double>(controller), 0.5 * kRate, 2 * kKsmps);
    // Frame 24000 is halfway through the held note. Both this level and the full controller value
    // have exact binary forms, so equality can be asked for.
    EXPECT_DOUBLE_EQ(out.at(static_cast<size_t>(0.5 * kRate), 0), 0.25);
    EXPECT_DOUBLE_EQ(out.at(static_cast<size_t>(0.9 * kRate), 1), 1.0);
}

// Notes whose times fall between control periods, a controller and a pitch bend: the
// orchestra's output shows the control period each message reached Csound in.
const std::string kKeysOrchestra =
    "massign 0, 2\ninstr 1\n  kBend pchbend 0, 1\n  outs a(0), a(kBend)\nendin\n"
    "instr 2\n  iAmp ampmidi 0.2\n  aTone oscili iAmp, cpsmidi()\n  outs aTone, a(0)\nendin\n";

// 480 ticks a second at 48 kHz: 100 frames a tick, so most events lie inside a control period.
std::vector<uint8_t> keysMidi()
{
    // clang-format off
    const std::vector<uint8_t> events = {
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // tempo: 1,000,000 us a quarter
        0x07, 0x90, 60, 100,                      // tick 7 (frame 700: 43.75 periods)
        0x05, 0x90, 64, 90,                       // tick 12 (frame 1200: 75 periods)
        0x29, 0xE0, 0x00, 0x60,                   // tick 53: pitch bend up
        0x40, 0x80, 60, 0,                        // tick 117
        0x63, 0x90, 67, 80,                       // tick 216 (frame 21600: 1350 periods)
        0x81, 0x00, 0x80, 64, 0,                  // tick 344
        0x45, 0xE0, 0x00, 0x20,                   // tick 413: pitch bend down
        0x7F, 0x80, 67, 0,                        // tick 540
        0x00, 0xFF, 0x2F, 0x00,                   // end of track
    };
    // The one-byte track length again limits the events to 255 bytes. The delta 0x81, 0x00 above
    // is a two-byte quantity, 1 * 128 + 0 = 128 ticks, which leads from tick 216 to 344. The last
    // event, at tick 540, is at 1.125 s, inside the 1.5 s the test renders.
    std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, // format 0, 1 track, 480 ticks
        'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size()),
    };
    // clang-format on
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

// Needs the csound command on the PATH. Both sides play the same orchestra text and the same MIDI
// file, so a difference comes from how the render delivers events and blocks. Frames are compared
// index for index, with no allowance for a control period of delay.
TEST_F(ZorvaneRender, MidiRendersAsTheCsoundCommandLineRendersItAtAnyBlockSize)
{
    install("Keys", productCsd("", kKeysOrchestra));
    const std::vector<uint8_t> midi = keysMidi();
    writeText(scratch.path() / "keys.mid", std::string(midi.begin(), midi.end()));
    // The command line plays the same orchestra for 1.5 s from the MIDI file.
    writeText(scratch.path() / "cli.csd",
              "<CsoundSynthesizer>\n<CsInstruments>\nksmps = " + std::to_string(kKsmps) +
                  "\nsr = " + std::to_string(kRate) + "\nnchnls = 2\n0dbfs = 1\n" + kKeysOrchestra +
                  "</CsInstruments>\n<CsScore>\ni 1 0 1.5\n</CsScore>\n</CsoundSynthesizer>\n");
    // Changing folder first lets the command use bare file names and keeps cli.wav and cli.log in
    // the scratch folder. With -f the reference is written as floats, so 16-bit rounding does not
    // eat into the 1e-6 tolerance.
    const int status = std::system(("cd " + shellQuoted(scratch.path().string()) +
                                    " && csound --nodisplays -f -W -o cli.wav -F keys.mid cli.csd "
                                    ">cli.log 2>&1")
                                       .c_str());
    ASSERT_EQ(status, 0) << "the Csound command line failed; see cli.log";
    const Audio reference = readAudio(scratch.path() / "cli.wav");
    // 1.5 s are 72000 frames, a whole 4500 control periods, so the reference length needs no
    // rounding.
    ASSERT_EQ(reference.frames(), static_cast<size_t>(1.5 * kRate));

    // 16, 64 and 512 are whole numbers of control periods; 1000 is 62.5 of them, so every other
    // block boundary falls in the middle of a period.
    for (const int block : {kKsmps, 64, 512, 1000})
    {
        const ToolRun result =
            render("Keys --midi " + path("keys.mid") + " --seconds 1.5 --block " +
                   std::to_string(block) + " --out " + path("keys.wav"));
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio out = readAudio(scratch.path() / "keys.wav");
        ASSERT_EQ(out.frames(), reference.frames()) << "block " << block;
        // The frame count stands for "no difference". The outer loop stops once a frame has been
        // recorded, so the message names the earliest one.
        size_t firstDifference = out.frames();
        for (size_t i = 0; i < out.frames() && firstDifference == out.frames(); ++i)
            for (int c = 0; c < 2; ++c)
                if (std::abs(out.at(i, c) - reference.at(i, c)) > 1e-6)
                    firstDifference = i;
        EXPECT_EQ(firstDifference, out.frames())
            << "block " << block << ": the render leaves the command line's at frame "
            << firstDifference;
    }
}

TEST_F(ZorvaneRender, TheOrchestraReadsTheHostsTempoTransportAndPosition)
{
    // Left: the tempo and metre, right: the position in beats, while the transport plays.
    install("Clock",
            productCsd("",
                       "instr 1\n  kTempo chnget \"hostTempo\"\n"
                       "  kPlaying chnget \"hostPlaying\"\n  kBeats chnget \"hostBeats\"\n"
                       "  kNumerator chnget \"hostTimeSigNumerator\"\n"
                       "  kSeconds chnget \"hostSeconds\"\n"
                       "  outs a(kPlaying * (kTempo + kNumerator) / 1000), a(kBeats - kSeconds * "
                       "kTempo / 60)\nendin\n"));
    for (const double tempo : {120.0, 93.5})
    {
        const ToolRun result = render("Clock --seconds 1 --tempo " + std::to_string(tempo) +
                                      " --out " + path("clock.wav"));
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio out = readAudio(scratch.path() / "clock.wav");
        ASSERT_EQ(out.frames(), static_cast<size_t>(kRate));
        // One frame soon after the start and one near the end, so that values which are right only
        // at first, or drift later, show up.
        for (const size_t frame : {size_t{2000}, size_t{47000}})
        {
            // At 120 beats a minute with 4 beats in the bar this is (120 + 4) / 1000 = 0.124. The
            // orchestra multiplies by the playing flag, so a stopped transport would give 0.
            EXPECT_NEAR(out.at(frame, 0), (tempo + 4) / 1000, 1e-6) << tempo;
            // Beats and seconds agree at the tempo, and the beats move on with the transport.
            EXPECT_NEAR(out.at(frame, 1), 0.0, 1e-5) << tempo;
        }
    }
    // The position moves: the beats a second in are the tempo's.
    install("Beats", productCsd("", "instr 1\n  kBeats chnget \"hostBeats\"\n"
                                    "  outs a(kBeats), a(0)\nendin\n"));
    // The Clock product's right channel is also 0 when beats and seconds both stand still, so this
    // second product outputs the beats themselves.
    ASSERT_EQ(render("Beats --seconds 2 --tempo 90 --out " + path("beats.wav")).status, 0);
    const Audio beats = readAudio(scratch.path() / "beats.wav");
    // 90 beats a minute make 1.5 beats in the first second. The frame read lies 600 frames later,
    // where the exact position is about 1.519; the tolerance is the distance moved in 1024 frames,
    // 0.032 beats, which leaves room for a position that is updated in steps.
    EXPECT_NEAR(beats.at(static_cast<size_t>(kRate) + 600, 0), 1.5, 90.0 / 60 * 1024.0 / kRate);
}

// A list's parameter takes its item's name, as hosts let their users type one, or the item's
// number; a name that is no item is refused with the items there are.
TEST_F(ZorvaneRender, AListTakesItsItemsName)
{
    const fs::path dir = scratch.path() / "products" / "Division";
    // install() writes only the form and slider descriptors, so the one for this widget has to be
    // in the product folder before it runs.
    writeText(dir / "zorvane" / "widgets" / "combobox.js",
              "this.props = {\"type\": \"combobox\", \"channel\": \"\", \"automatable\": 1, "
              "\"min\": 0, \"max\": 1, \"defaultValue\": 0, \"value\": 0, \"items\": \"\"};\n");
    install("Division", productCsd(", {\"type\": \"combobox\", \"channel\": \"division\", "
                                   "\"items\": [\"1/16\", \"1/8\", \"1/4\"]}",
                                   "instr 1\n  kDivision chnget \"division\"\n  outs a(kDivision), "
                                   "a(kDivision)\nendin\n"));
    // Names map to their place in the list, counted from 0. "2" is no item's name and is therefore
    // taken as the number, giving the same value as "1/4".
    const std::pair<std::string, double> cases[] = {{"1/4", 2}, {"1/8", 1}, {"2", 2}, {"1/16", 0}};
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        const ToolRun result =
            render("Division --seconds 0.1 --set division=" + value + " --out " + path("out.wav"));
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio out = readAudio(scratch.path() / "out.wav");
        ASSERT_GT(out.frames(), 0u);
        // Reads the last frame, well after the start, and compares exactly because 0, 1 and 2 have
        // exact binary forms.
        EXPECT_EQ(out.at(out.frames() - 1, 0), expected);
    }
    const ToolRun refused =
        render("Division --seconds 0.1 --set division=1/3 --out " + path("out.wav"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zorvane: division takes 1/16, 1/8, 1/4 or values from 0 to 2, not "
                           "1/3\n");
}

TEST_F(ZorvaneRender, FailuresExitWithOneLineReason)
{
    writeAudio(scratch.path() / "in.wav", testSignal(2, 480));
    // Takes away the CSD but leaves the rest of the installation, so the Drone case gets past the
    // missing-product check and reaches the one for the CSD.
    fs::remove(home / "Library" / "ZorvaneAudio" / "Drone" / "Drone.csd");
    const std::string out = " --out " + path("out.wav");
    struct Case
    {
        std::string arguments;
        int status;
        std::string err;
    };
    // Messages are listed without their final newline, which the loop adds. Status 2 goes with a
    // --set lacking its value, a block of 0 and a missing --out; the other cases, an excessive
    // --seconds among them, end with 1.
    const Case cases[] = {
        {"Nope" + out, 1,
         "zorvane: no installed product Nope (no " +
             (home / ".vst3/Nope.vst3/Contents/x86_64-linux/Nope.so").string() +
             "); install it with zorvane install"},
        {"Drone" + out, 1,
         "zorvane: Drone has no CSD at " +
             (home / "Library/ZorvaneAudio/Drone/Drone.csd").string() +
             " (the module would be silent); install the product again with zorvane install DIR "
             "--force"},
        {"Gain --in " + path("missing.wav") + out, 1,
         "zorvane: cannot read the input " + (scratch.path() / "missing.wav").string() +
             ": System error : No such file or directory."},
        {"Gain --in " + path("in.wav") + " --set volume=1" + out, 1,
         "zorvane: Gain has no parameter volume (it has gain)"},
        {"Gain --in " + path("in.wav") + " --set gain=9" + out, 1,
         "zorvane: gain takes values from 0 to 4, not 9"},
        {"Gain --in " + path("in.wav") + " --rate 44100" + out, 1,
         "zorvane: the input runs at 48000 Hz; render does not resample, so --rate must match it"},
        {"Gain --out " + path("out.xyz"), 1,
         "zorvane: cannot tell the output format from " + (scratch.path() / "out.xyz").string() +
             " (name it .wav, .flac, .aiff, .ogg, .caf, .w64 or .au)"},
        {"Gain --midi " + path("in.wav") + out, 1,
         "zorvane: " + (scratch.path() / "in.wav").string() +
             ": not a Standard MIDI File (no MThd header)"},
        {"Gain --seconds 1e15" + out, 1, "zorvane: --seconds must be 0 to 86400 seconds (a day)"},
        {"Gain --midi /dev/zero" + out, 1,
         "zorvane: cannot read the MIDI file /dev/zero: not a regular file"},
        {"Gain --set gain" + out, 2, "zorvane: render: --set takes CHANNEL=VALUE, not 'gain'"},
        {"Gain --in " + path("in.wav") + " --set gain=loud" + out, 1,
         "zorvane: gain takes values from 0 to 4, not loud"},
        {"Gain --block 0" + out, 2,
         "zorvane: render: --block takes a whole number of frames from 1 to 65536"},
        {"Gain", 2, "zorvane: render needs --out FILE (try zorvane render --help)"},
        {path("Echo") + out, 1,
         "zorvane: " + (scratch.path() / "Echo").string() +
             " is a folder, not an installed product: install it with zorvane install " +
             (scratch.path() / "Echo").string() + ", then render Echo"},
    };
    // The last case names a path, and its message depends on a folder being there when the command
    // runs.
    fs::create_directories(scratch.path() / "Echo");
    for (const auto& c : cases)
    {
        const ToolRun result = render(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        // Comparing the whole error stream shows that the reason is the only line printed.
        EXPECT_EQ(result.err, c.err + "\n") << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        // The cases share one output name, so this holds only while each of them fails before
        // writing; a case that succeeds would leave the file behind for those after it.
        EXPECT_FALSE(fs::exists(scratch.path() / "out.wav")) << c.arguments;
    }
}

// Csound's run-time errors reach the render's report, not only the log, and fail it; a
// silent output is pointed out.
TEST_F(ZorvaneRender, CsoundErrorsAndSilenceAreReported)
{
    // No table 99 is defined, so the CSD compiles and the error arises only when the instrument
    // starts.
    install("Table", productCsd("", "instr 1\n  aT oscili 1, 3, 99\n  outs aT, aT\nendin\n"));
    const ToolRun failed = render("Table --seconds 0.1 --out " + path("out.wav"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out.rfind("rendered 0.10 s of silence through Table", 0), 0u) << failed.out;
    const std::string log = (home / "Library/ZorvaneAudio/Table/Table.log").string();
    // The order is part of the check: Csound's own error first, then the warning about silence,
    // then the summary that names the log.
    EXPECT_EQ(
        failed.err,
        "zorvane: Csound: INIT ERROR in instr 1 (opcode oscili.a) line 14: Invalid ftable no. "
        "99.000000\n"
        "zorvane: warning: the output is silent (zorvane check runs the product and says why "
        "it may be)\n"
        "zorvane: Csound reported errors while rendering (all of its messages are in " +
            log + ")\n");
    // Unlike a CSD that does not compile, a run-time error still leaves the rendered file in place
    // although the status is 1.
    EXPECT_TRUE(fs::exists(scratch.path() / "out.wav"));

    // Without --in the gain product multiplies silence, so this output is rightly silent: it earns
    // the warning but keeps status 0.
    const ToolRun silent = render("Gain --seconds 0.1 --out " + path("out.wav"));
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.err, "zorvane: warning: the output is silent (zorvane check runs the product "
                          "and says why it may be)\n");
}

// A CSD that does not compile would render silence: the render fails instead, after
// Csound's messages.
TEST_F(ZorvaneRender, ProductThatDoesNotCompileFails)
{
    // The trailing comma after the first argument is the syntax error.
    install("Broken", productCsd("", "instr 1\n  outs a(0), \nendin\n"));
    const ToolRun result = render("Broken --seconds 0.1 --out " + path("out.wav"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Only a fragment is searched for, since the rest of Csound's message is its own wording.
    EXPECT_NE(result.err.find("error: syntax error"), std::string::npos) << result.err;
    const std::string last = "zorvane: Broken's CSD does not compile (Csound's messages are above "
                             "and in " +
                             (home / "Library/ZorvaneAudio/Broken/Broken.log").string() +
                             "; zorvane check shows them at their lines)\n";
    // Must be fatal: with a shorter error text the unsigned subtraction in the next check would
    // wrap and substr would throw.
    ASSERT_GE(result.err.size(), last.size());
    EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last);
    EXPECT_FALSE(fs::exists(scratch.path() / "out.wav"));
}

} // namespace
