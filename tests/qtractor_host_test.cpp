// Qtractor (Debian's build: LV2, no VST 3) on a private X server and JACK's dummy back end
// opens a session the test writes: one audio track playing a sine through the LV2 form of a
// product whose orchestra also reads a string channel. JACK's transport starts it and the
// master bus is recorded: the product runs at the gain the session gives. Saved by Qtractor
// (SIGUSR1, its session manager's save), the session holds the product's own state; that
// state, given a string channel as the product's page would have set it, comes back when the
// session is opened again, in the audio and in the state Qtractor saves next. Qtractor needs
// the ALSA sequencer, which containers lack: a stand-in sequencer is preloaded (see
// tests/vst3_fixture/FakeAlsaSequencer.cpp). Skips when Qtractor, JACK or Xvfb is missing.
#include <signal.h>
#include <sndfile.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "IPlugStructs.h"
#include "LV2Hosts.h"
#include "SpawnedProcess.h"
#include "ToolRun.h"
#include "XvfbServer.h"
#include "ZorvaneSavedState.h"

namespace fs = std::filesystem;
using namespace zorvane_test;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kRate = 48000;
constexpr double kSineLevel = 0.5;
constexpr const char* kStateKey = "urn:qtractor:state#key";

// Qtractor keeps an LV2 state as Qt's qCompress does: the length (32 bits, big-endian), then
// a zlib stream.
std::string qUncompress(const std::string& data)
{
    if (data.size() < 4)
        return {};
    const uLongf expected = (static_cast<uLongf>(static_cast<uint8_t>(data[0])) << 24) |
                            (static_cast<uLongf>(static_cast<uint8_t>(data[1])) << 16) |
                            (static_cast<uLongf>(static_cast<uint8_t>(data[2])) << 8) |
                            static_cast<uint8_t>(data[3]);
    std::string out(expected, '\0');
    uLongf length = expected;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data() + 4), data.size() - 4) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

std::string qCompress(const std::string& data)
{
    uLongf length = compressBound(data.size());
    std::string out(4 + length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &length,
              reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    out.resize(4 + length);
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((data.size() >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The text of the product's state config in a saved session, with where it lies.
struct ConfigText
{
    size_t start = std::string::npos;
    size_t length = 0;
    std::string text;
};
ConfigText stateConfig(const std::string& session)
{
    ConfigText config;
    const size_t key = session.find(std::string("key=\"") + kStateKey + "\"");
    if (key == std::string::npos)
        return config;
    const size_t start = session.find('>', key);
    const size_t end = session.find("</config>", start);
    if (start == std::string::npos || end == std::string::npos)
        return config;
    config.start = start + 1;
    config.length = end - config.start;
    config.text = session.substr(config.start, config.length);
    return config;
}

// The product's saved state inside a session Qtractor saved; empty with problem set when
// there is none.
std::optional<zorvane::SavedState> productState(const std::string& session, const std::string& uri,
                                                std::string& problem)
{
    const ConfigText config = stateConfig(session);
    if (config.start == std::string::npos)
    {
        problem = "no LV2 state in the session";
        return std::nullopt;
    }
    const std::string turtle = qUncompress(fromBase64(config.text));
    const StateLiteral literal = stateLiteral(turtle, uri);
    if (literal.start == std::string::npos)
    {
        problem = "no state of the product's own in\n" + turtle;
        return std::nullopt;
    }
    const std::string bytes = fromBase64(literal.text);
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return zorvane::SavedState::read(chunk, 0, 1, problem);
}

// The session with its product state replaced by state.
std::string withProductState(const std::string& session, const std::string& uri,
                             const zorvane::SavedState& state)
{
    const ConfigText config = stateConfig(session);
    std::string turtle = qUncompress(fromBase64(config.text));
    const StateLiteral literal = stateLiteral(turtle, uri);
    iplug::IByteChunk chunk;
    state.write(chunk);
    turtle.replace(literal.start, literal.length,
                   toBase64(std::string(reinterpret_cast<const char*>(chunk.GetData()),
                                        static_cast<size_t>(chunk.Size()))));
    std::string changed = session;
    changed.replace(config.start, config.length, toBase64(qCompress(turtle)));
    return changed;
}

// The port index of the control port symbol in a bundle's Turtle; -1 when there is none.
int portIndex(const std::string& turtle, const std::string& symbol)
{
    const std::regex pattern("lv2:index ([0-9]+) ;\\s*lv2:symbol \"" + symbol + "\"");
    std::smatch match;
    return std::regex_search(turtle, match, pattern) ? std::stoi(match[1].str()) : -1;
}

std::string sessionXml(const std::string& directory, const std::string& uri,
                       const std::string& label, int gainIndex, double gain)
{
    const int seconds = 30;
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="zorvane">
 <properties>
  <directory>)" +
           directory + R"(</directory>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <devices>
  <audio-engine>
   <audio-bus name="Master" mode="duplex">
    <monitor>false</monitor>
    <channels>2</channels>
    <auto-connect>false</auto-connect>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="Effect" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>false</mute>
    <solo>false</solo>
    <record>false</record>
    <monitor>false</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <clips>
    <clip name="sine">
     <properties>
      <name>sine</name>
      <start>0</start>
      <offset>0</offset>
      <length>)" +
           std::to_string(seconds * kRate) + R"(</length>
      <gain>1</gain>
      <panning>0</panning>
      <mute>false</mute>
     </properties>
     <audio-clip>
      <filename>sine.wav</filename>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="LV2">
     <filename>)" +
           uri + R"(</filename>
     <index>0</index>
     <label>)" +
           label + R"(</label>
     <activated>true</activated>
     <params>
      <param index=")" +
           std::to_string(gainIndex) + R"(" name="Gain">)" + std::to_string(gain) + R"(</param>
     </params>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
)";
}

class QtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // Qtractor is not instrumented: it cannot load an instrumented module. The plain
        // build runs this test.
        GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Qtractor";
#endif
        if (!programInstalled("qtractor"))
            GTEST_SKIP() << "Qtractor is not installed (Debian package qtractor)";
        for (const char* tool : {"jackd", "jack_rec", "jack_transport"})
            if (!programInstalled(tool))
                GTEST_SKIP() << tool << " is not installed (Debian package jackd2)";
        if (!vst3host::XvfbServer::Installed())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        jack = std::make_unique<JackServer>(folder.path(), kRate, 1024);
        ASSERT_TRUE(jack->ok()) << jack->reason();
        xvfb = std::make_unique<vst3host::XvfbServer>(1280, 800);
        ASSERT_TRUE(xvfb->ok()) << xvfb->reason();
    }
    void TearDown() override
    {
        qtractor.reset();
        xvfb.reset();
        jack.reset();
    }

    fs::path home() const
    {
        return folder.path() / "home";
    }
    fs::path sessionDir() const
    {
        return folder.path() / "session";
    }
    fs::path sessionFile() const
    {
        return sessionDir() / "zorvane.qtr";
    }

    void startQtractor(const std::string& log)
    {
        SpawnedProcess::Options options;
        options.args = {"/usr/bin/qtractor", sessionFile().string()};
        options.environment = jack->clientEnvironment();
        options.environment["HOME"] = home().string();
        options.environment["DISPLAY"] = xvfb->display();
        options.environment["LV2_PATH"] = (home() / ".lv2").string();
        options.environment["LD_PRELOAD"] = FAKE_ALSA_SEQUENCER;
        options.log = folder.path() / log;
        options.workingDirectory = sessionDir();
        qtractor = std::make_unique<SpawnedProcess>(options);
    }

    void transport(const std::string& commands) const
    {
        std::string text = "env";
        for (const auto& [name, value] : jack->clientEnvironment())
            text += " " + name + "=" + quoted(value);
        runCommand("(printf " + quoted(commands) + "; sleep 1) | " + text +
                   " timeout 20 jack_transport >/dev/null 2>&1");
    }

    // Plays the session from its start and records the master bus; the peak of the first
    // recording that is not silent (Qtractor and the plug-in may still be starting), or -1.
    double playedPeak(const std::string& name)
    {
        for (const auto deadline = Clock::now() + std::chrono::seconds(90);
             qtractor->running() && Clock::now() < deadline;)
        {
            transport("locate 0\nplay\n");
            const fs::path recorded = folder.path() / (name + ".wav");
            const bool written =
                jack->record({"Qtractor:Master/out_1", "Qtractor:Master/out_2"}, 2.0, recorded);
            transport("stop\n");
            const auto audio = written ? readAudio(recorded) : std::nullopt;
            if (audio && audio->peak() > 0.001)
                return audio->peak();
        }
        return -1;
    }

    // Has Qtractor save its session (as its session manager asks) and waits until it has.
    std::string savedSession()
    {
        std::error_code ec;
        const auto before = fs::last_write_time(sessionFile(), ec);
        qtractor->signal(SIGUSR1);
        for (const auto deadline = Clock::now() + std::chrono::seconds(30);
             Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::string text = readText(sessionFile());
            if (fs::last_write_time(sessionFile(), ec) != before &&
                text.find("</session>") != std::string::npos)
                return text;
        }
        return {};
    }

    void quit()
    {
        qtractor->signal(SIGTERM);
        EXPECT_TRUE(qtractor->waitForExit(std::chrono::seconds(30))) << "Qtractor did not quit\n"
                                                                     << qtractor->output();
    }

    TemporaryFolder folder;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<vst3host::XvfbServer> xvfb;
    std::unique_ptr<SpawnedProcess> qtractor;
};

TEST_F(QtractorTest, RunsTheLv2FormAndRestoresItsStateFromTheSession)
{
    const std::string name = "ZvQtractor";
    ASSERT_EQ(installProductCsd(home(), folder.path() / "products", name, wordProductCsd("ZvQt"),
                                ZORVANE_MODULE),
              "");
    const std::string uri = lv2UriOf(classIdOf("ZvQt"));
    const std::string turtle = readText(home() / ".lv2" / (name + ".lv2") / (name + ".ttl"));
    const int gainIndex = portIndex(turtle, "gain");
    ASSERT_GE(gainIndex, 0) << turtle;
    // Qtractor finds a session's plug-in by its URI and checks it by its name.
    std::smatch label;
    ASSERT_TRUE(std::regex_search(turtle, label, std::regex("doap:name \"([^\"]+)\"")));

    // A stereo sine for the track, and the session around it.
    AudioData sine;
    sine.channels = 2;
    sine.rate = kRate;
    sine.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (int i = 0; i < 30 * kRate; ++i)
        for (int c = 0; c < 2; ++c)
            sine.samples.push_back(kSineLevel * std::sin(2 * M_PI * 1000.0 * i / kRate));
    fs::create_directories(sessionDir());
    ASSERT_TRUE(writeAudio(sessionDir() / "sine.wav", sine));
    writeText(sessionFile(),
              sessionXml(sessionDir().string(), uri, label[1].str(), gainIndex, 0.25));

    startQtractor("qtractor.log");
    ASSERT_TRUE(qtractor->started());
    ASSERT_TRUE(jack->waitForPort("Qtractor:Master/out_2", 60)) << qtractor->output();
    const double peak = playedPeak("first");
    ASSERT_GT(peak, 0) << "Qtractor played nothing\n" << qtractor->output();
    // The gain the session gave, no word: a quarter of the sine.
    EXPECT_NEAR(peak, kSineLevel * 0.25, 0.01);

    std::string saved = savedSession();
    ASSERT_FALSE(saved.empty()) << "Qtractor did not save the session\n" << qtractor->output();
    std::string problem;
    const auto state = productState(saved, uri, problem);
    ASSERT_TRUE(state.has_value()) << problem << "\n" << saved;
    const auto gain = std::find_if(state->parameters.begin(), state->parameters.end(),
                                   [](const auto& parameter) { return parameter.first == "gain"; });
    ASSERT_NE(gain, state->parameters.end());
    EXPECT_NEAR(gain->second, 0.25, 1e-6);
    EXPECT_TRUE(state->strings.empty());
    quit();

    // The word "abc" as the page would have saved it, in the session's state.
    zorvane::SavedState chosen = *state;
    chosen.strings = {{"word", "abc"}};
    writeText(sessionFile(), withProductState(saved, uri, chosen));

    startQtractor("qtractor-reopened.log");
    ASSERT_TRUE(qtractor->started());
    ASSERT_TRUE(jack->waitForPort("Qtractor:Master/out_2", 60)) << qtractor->output();
    // The word reached the orchestra: the gain times four.
    EXPECT_NEAR(playedPeak("reopened"), kSineLevel * 0.25 * 4, 0.02) << qtractor->output();
    saved = savedSession();
    ASSERT_FALSE(saved.empty()) << "Qtractor did not save the session\n" << qtractor->output();
    const auto kept = productState(saved, uri, problem);
    ASSERT_TRUE(kept.has_value()) << problem;
    EXPECT_EQ(kept->strings, chosen.strings);
    quit();
}

} // namespace
