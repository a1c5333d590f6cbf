// Runs the Tremolo example's orchestra through the csound command: the whole CSD must pass
// Csound's syntax check (its interface section included), and rendered against a generated
// stereo input the effect must do what its widgets say: a tremolo of the default depth and
// rate, restarted by a note, bypassed, scaled, or switched to the square shape. The CSD's
// genTable widget shows a fixed copy of the shapes table, which must match the orchestra's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int sampleRate = 44100;
constexpr double inputAmplitude = 0.5;
// 441 Hz on the left and 882 Hz on the right: whole periods of 100 and 50 frames, so a
// 100-frame window measures the envelope without ripple.
constexpr double leftFrequency = 441.0;
constexpr double rightFrequency = 882.0;
constexpr int window = 100;

const fs::path productDirectory = fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo";

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The text between the first <tag> and the next </tag>, or empty.
std::string section(const std::string& text, const std::string& tag)
{
    const std::string open = "<" + tag + ">";
    const auto start = text.find(open);
    if (start == std::string::npos)
        return {};
    const auto end = text.find("</" + tag + ">", start + open.size());
    return end == std::string::npos ? std::string()
                                    : text.substr(start + open.size(), end - start - open.size());
}

struct Audio
{
    int channels = 0;
    std::vector<float> samples; // interleaved
    std::size_t frames() const
    {
        return channels ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

bool writeWav(const fs::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(audio.frames());
    const bool written = sf_writef_float(file, audio.samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

Audio readWav(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (!file)
        return audio;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    audio.samples.resize(static_cast<std::size_t>(
        sf_readf_float(file, audio.samples.data(), info.frames) * info.channels));
    sf_close(file);
    return audio;
}

Audio makeInput(double seconds)
{
    Audio audio;
    audio.channels = 2;
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        audio.samples.push_back(
            static_cast<float>(inputAmplitude * std::sin(2 * M_PI * leftFrequency * t)));
        audio.samples.push_back(
            static_cast<float>(inputAmplitude * std::sin(2 * M_PI * rightFrequency * t)));
    }
    return audio;
}

// Output level relative to the input's, over one window starting at the given time.
double gainAt(const Audio& output, const Audio& input, double seconds, int channel)
{
    const auto first = static_cast<std::size_t>(seconds * sampleRate);
    double out = 0;
    double in = 0;
    for (std::size_t frame = first; frame < first + window && frame < output.frames(); ++frame)
    {
        const auto at = frame * 2 + static_cast<std::size_t>(channel);
        out += double(output.samples[at]) * output.samples[at];
        in += double(input.samples[at]) * input.samples[at];
    }
    return in > 0 ? std::sqrt(out / in) : 0;
}

class TremoloOrchestra : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() /
                    ("tremolo_orchestra_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
        csd = readText(productDirectory / "Tremolo.csd");
        ASSERT_FALSE(csd.empty());
    }

    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(directory);
    }

    // Runs the csound command with its output in a log; returns the exit status.
    int csound(const std::string& arguments)
    {
        const auto log = directory / "csound.log";
        const std::string command = "csound " + arguments + " > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        lastLog = readText(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Renders the orchestra for a score of our own (the product's runs forever), with an
    // instrument that sets a channel, as the plug-in's parameters do: i 90 0 0 value "name".
    Audio render(const std::string& score, const Audio& input)
    {
        const std::string setter = "\ninstr 90\n  Sname strget p5\n  chnset p4, Sname\nendin\n";
        writeText(directory / "tremolo.orc", section(csd, "CsInstruments") + setter);
        writeText(directory / "tremolo.sco", score);
        EXPECT_TRUE(writeWav(directory / "in.wav", input));
        const auto dir = "'" + directory.string() + "/";
        const int status =
            csound("-d -f -r " + std::to_string(sampleRate) + " -i " + dir + "in.wav' -o " + dir +
                   "out.wav' " + dir + "tremolo.orc' " + dir + "tremolo.sco'");
        EXPECT_EQ(status, 0) << lastLog;
        return readWav(directory / "out.wav");
    }

    fs::path directory;
    std::string csd;
    std::string lastLog;
};

TEST_F(TremoloOrchestra, WholeCsdPassesTheSyntaxCheck)
{
    EXPECT_EQ(csound("--syntax-check-only '" + (productDirectory / "Tremolo.csd").string() + "'"),
              0)
        << lastLog;
}

TEST_F(TremoloOrchestra, ShapesTheInputAsItsChannelsSay)
{
    // The LFO runs at 4 Hz from phase 0; the sine shape is 0.5 + 0.5 sin, and the gain is
    // 1 - depth * (1 - shape). So with depth 0.5 a quarter cycle in (62.5 ms) passes the input
    // whole and three quarters in (187.5 ms) halves it.
    struct Probe
    {
        double seconds;
        double gain;
    };
    struct Case
    {
        const char* name;
        const char* events;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"defaults", "", {{0.0625, 1.0}, {0.1875, 0.5}, {0.3125, 1.0}, {0.6875, 0.5}}},
        // A note at 625 ms restarts the cycle, so 687.5 ms is a quarter cycle in again.
        {"note restarts the LFO", "i 2 0.625 0.05\n", {{0.1875, 0.5}, {0.6875, 1.0}}},
        {"bypass", "i 90 0 0 1 \"bypass\"\n", {{0.1875, 1.0}, {0.6875, 1.0}}},
        {"gain without depth",
         "i 90 0 0 0 \"depth\"\ni 90 0 0 0.5 \"gain\"\n",
         {{0.3, 0.5}, {0.6875, 0.5}}},
        {"square at full depth",
         "i 90 0 0 1 \"depth\"\ni 90 0 0 2 \"wave\"\n",
         {{0.0625, 1.0}, {0.1875, 0.0}, {0.3125, 1.0}, {0.4375, 0.0}}},
    };
    const auto input = makeInput(1.2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto output = render(std::string(c.events) + "i 1 0 1\n", input);
        ASSERT_EQ(output.channels, 2);
        ASSERT_GE(output.frames(), static_cast<std::size_t>(0.99 * sampleRate));
        for (const auto& probe : c.probes)
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_NEAR(gainAt(output, input, probe.seconds, channel), probe.gain, 0.03)
                    << "at " << probe.seconds << " s, channel " << channel;
    }
}

TEST_F(TremoloOrchestra, BypassPassesTheInputUnchanged)
{
    const auto input = makeInput(1.2);
    const auto output = render("i 90 0 0 1 \"bypass\"\ni 1 0 1\n", input);
    ASSERT_EQ(output.channels, 2);
    double worst = 0;
    for (std::size_t i = static_cast<std::size_t>(0.1 * sampleRate) * 2; i < output.samples.size();
         ++i)
        worst = std::max(worst, std::abs(double(output.samples[i]) - input.samples[i]));
    EXPECT_LT(worst, 1e-5);
}

TEST_F(TremoloOrchestra, TableWidgetShowsTheShapesTable)
{
    // Print the shapes table at the spacing of the widget's points and compare.
    const auto widgets = nlohmann::json::parse(section(csd, "Zorvane"));
    const nlohmann::json* table = nullptr;
    for (const auto& widget : widgets)
        if (widget.value("type", "") == "genTable")
            table = &widget;
    ASSERT_NE(table, nullptr);
    const auto samples = (*table)["samples"].get<std::vector<double>>();
    const int number = (*table)["tableNumber"];
    ASSERT_FALSE(samples.empty());

    const std::string printer =
        "\ninstr 91\n  iLength = ftlen(" + std::to_string(number) + ")\n  iStep = iLength / " +
        std::to_string(samples.size()) + "\n  iIndex = 0\n  while iIndex < iLength do\n" +
        "    prints \"point %.6f\\n\", table(iIndex, " + std::to_string(number) + ")\n" +
        "    iIndex += iStep\n  od\n  turnoff\nendin\n";
    writeText(directory / "table.orc", section(csd, "CsInstruments") + printer);
    writeText(directory / "table.sco", "i 91 0 0.01\n");
    const auto dir = "'" + directory.string() + "/";
    ASSERT_EQ(csound("-n -d " + dir + "table.orc' " + dir + "table.sco'"), 0) << lastLog;

    std::vector<double> points;
    const std::string marker = "point ";
    for (auto at = lastLog.find(marker); at != std::string::npos; at = lastLog.find(marker, at + 1))
        points.push_back(std::stod(lastLog.substr(at + marker.size(), 32)));
    ASSERT_EQ(points.size(), samples.size()) << lastLog;
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR(samples[i], points[i], 1e-4) << "point " << i;
}

} // namespace
