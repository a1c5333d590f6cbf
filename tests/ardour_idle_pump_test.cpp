// Ardour's headless Lua session gives the plug-in no run loop (Ardour hands one only to an
// editor's plug frame), so the idle pump runs on its own thread. For a minute of audio a
// setter moves a widget every control period and the orchestra prints, once a second, the
// widget's value as the pump published it: the lines reach the log, the value keeps up, and
// Ardour's memory stays flat. Skips only when Ardour is not installed.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace zorvane_test;

namespace
{

constexpr const char* kCsd = R"(<CsoundSynthesizer>
<Zorvane>
[{"type": "form", "caption": "Pump", "size": {"width": 300, "height": 100}, "pluginId": "Pump",
  "channelConfig": "2-2"},
 {"type": "hslider", "channel": "meter", "automatable": 0,
  "range": {"min": 0, "max": 1000000, "defaultValue": 0, "skew": 1, "increment": 1}}]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
0dbfs = 1

instr 1
    kPeriod init 0
    kPeriod += 1
    kFire init 1
    zorvaneSet kFire, "meter", "value", kPeriod
    kShown zorvaneGet "meter", "value"
    printks "meter %d shown %d\n", 1, kPeriod, kShown
    aLeft, aRight ins
    outs aLeft, aRight
endin
</CsInstruments>
<CsScore>
f0 z
i1 0 z
</CsScore>
</CsoundSynthesizer>
)";

// Ardour's resident memory (kB) after 10 s and after 60 s with the plug-in on a track.
constexpr const char* kSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "pump", 48000) then print ("RESULT error session") return end
local function residentKb ()
    local status = io.open ("/proc/self/status", "r")
    for line in status:lines () do
        local kb = line:match ("^VmRSS:%s*(%d+)")
        if kb then status:close () return kb end
    end
    status:close ()
    return "unknown"
end
local ok, err = pcall (function ()
    local track = Session:new_audio_track (2, 2, nil, 1, "Effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Pump", ARDOUR.PluginType.VST3, "")
    if plugin:isnil () then print ("RESULT error plugin") return end
    track:add_processor_by_index (plugin, 0, nil, true)
    -- Seconds of audio, not of the clock: a loaded machine may process less than it sleeps.
    local function runAudio (seconds)
        local from = AudioEngine:processed_samples ()
        while AudioEngine:processed_samples () - from < seconds * Session:sample_rate () do
            sleep (0.1)
        end
    end
    runAudio (10)
    print ("RESULT rssAt10 " .. residentKb ())
    runAudio (50)
    print ("RESULT rssAt60 " .. residentKb ())
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

TEST(ArdourIdlePump, RunsAMinuteWithoutAnEditor)
{
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!lua || !scanner)
        GTEST_SKIP() << "Ardour's Lua session tool is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    std::string pattern = (fs::temp_directory_path() / "zorvane_ardour_pump_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    struct Cleanup
    {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{home};

    // The example product's widgets and page, with this CSD.
    const fs::path productDir = home / "src" / "Pump";
    fs::create_directories(productDir);
    fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", productDir,
             fs::copy_options::recursive);
    fs::remove(productDir / "Tremolo.csd");
    std::ofstream(productDir / "Pump.csd") << kCsd;
    zorvane::Install::Request request;
    request.name = "Pump";
    request.modulePath = ZORVANE_MODULE;
    request.productDir = productDir.string();
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    ASSERT_TRUE(installed.ok) << installed.message;
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;

    const fs::path script = home / "session.lua";
    std::ofstream(script) << "SESSION_DIR = \"" << (home / "session").string() << "\"\n"
                          << kSession;
    const CommandResult session = runArdourLua(*lua, home, ARDOUR_PLUGIN_SCAN, script, 200);
    auto values = scriptResults(session.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << session.output;
    ASSERT_TRUE(values.count("rssAt60")) << session.output;
    EXPECT_LT(std::stol(values["rssAt60"]) - std::stol(values["rssAt10"]), 2048)
        << "kB grown from 10 s to 60 s";

    // One whole record per print; the published value trails the setter by the pump's beat
    // (and Ardour's block), never by seconds.
    std::ifstream log(fs::path(installed.productPath) / "Pump.log");
    const std::regex record(R"(Zorvane INFO: meter (\d+) shown (-?\d+))");
    std::vector<std::pair<long, long>> prints;
    for (std::string line; std::getline(log, line);)
    {
        const size_t begin = line.find("Zorvane INFO: meter");
        if (begin == std::string::npos)
            continue;
        line.erase(0, begin); // the time stamp
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, record)) << line;
        prints.emplace_back(std::stol(match[1]), std::stol(match[2]));
    }
    ASSERT_GE(prints.size(), 50u) << session.output;
    for (size_t i = 1; i < prints.size(); ++i)
    {
        EXPECT_EQ(prints[i].first, prints[i - 1].first + 1500) << "a print every second";
        EXPECT_GT(prints[i].second, prints[i - 1].second) << "the published value advances";
        EXPECT_LT(prints[i].first - prints[i].second, 1500 / 2) << "and keeps up";
    }
}

} // namespace
