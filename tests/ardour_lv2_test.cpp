// Ardour and the LV2 form: Ardour finds it without a scan step (LV2 hosts read the bundle's
// Turtle), a headless session runs it beside the VST 3 form of the same install with the same
// effect and the same reported latency, and a saved session brings back its parameters and
// its saved state, string channels included. A product whose CSD does not compile is silent
// in Ardour, says why in its log, and leaves Ardour running to the end of its script. Skips
// when Ardour is not installed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "IPlugStructs.h"
#include "LV2Hosts.h"
#include "ToolRun.h"
#include "ZorvaneSavedState.h"

namespace fs = std::filesystem;
using namespace zorvane_test;

namespace
{

// A Lua DSP processor that keeps the peak of its input in shared memory; a session script
// reads and clears it.
constexpr const char* kProbeScript = R"lua(
ardour { ["type"] = "dsp", name = "Zorvane Probe", category = "Utility", license = "MIT",
         author = "ZorvaneAudio", description = "Keeps the peak of its input" }
function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end
function dsp_init (rate)
    self:shmem ():allocate (1)
    self:shmem ():clear ()
end
function dsp_run (ins, outs, n_samples)
    local peak = self:shmem ():to_float (0):array ()
    for c = 1, #ins do
        local a = ins[c]:array ()
        for s = 1, n_samples do
            local v = math.abs (a[s])
            if v > peak[1] then peak[1] = v end
        end
        if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
    end
end
)lua";

// Shared by the session scripts: parameters found by their titles, set and read through
// Ardour's automation controls (port indices for LV2, parameter indices for VST 3), and the
// gain between the probes around a plug-in.
constexpr const char* kHelpers = R"lua(
local function probePeak (probe)
    return probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
end
local function gainThrough (before, after)
    sleep (0.5)
    probePeak (before)[1] = 0
    probePeak (after)[1] = 0
    sleep (0.5)
    if probePeak (before)[1] < 0.01 then return -1 end
    return probePeak (after)[1] / probePeak (before)[1]
end
local function control (processor, title)
    local insert = processor:to_insert ()
    local plug = insert:plugin (0)
    for i = 0, plug:parameter_count () - 1 do
        if plug:parameter_is_input (i) and plug:parameter_label (i) == title then
            return insert:to_automatable ():automation_control (
                Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
        end
    end
    error ("no parameter " .. title)
end
local function set (processor, title, value)
    control (processor, title):set_value (value, PBD.GroupControlDisposition.NoGroup)
end
local function get (processor, title)
    return control (processor, title):get_value ()
end
local function latencyOf (processor)
    return processor:signal_latency ()
end
-- A track: a sine, a probe, the plug-in, a probe.
local function addTrack (name, plugin)
    local track = Session:new_audio_track (2, 2, nil, 1, name,
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local chain = { ARDOUR.LuaAPI.new_luaproc (Session, "SinGen"),
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe"),
                    plugin,
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe") }
    for i, processor in ipairs (chain) do
        if processor:isnil () then error ("processor " .. i .. " of " .. name .. " is missing") end
        track:add_processor_by_index (processor, i - 1, nil, true)
    end
    return chain
end
)lua";

// Lists what Ardour found, then runs the LV2 and the VST 3 form side by side: at the gain
// 0.5 and no tremolo both halve the sine, at 1.5 both raise it by half; both report one
// control period of latency. The LV2 form keeps gain 0.25 in the saved session.
constexpr const char* kCreateSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.type == ARDOUR.PluginType.LV2 then
        print ("RESULT lv2:" .. info.unique_id .. " " .. info.name)
    end
end
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local lv2 = addTrack ("LV2", ARDOUR.LuaAPI.new_plugin (Session, URI, ARDOUR.PluginType.LV2, ""))
    local vst3 = addTrack ("VST3", ARDOUR.LuaAPI.new_plugin (Session, "Tremolo", ARDOUR.PluginType.VST3, ""))
    for _, chain in ipairs ({ lv2, vst3 }) do set (chain[3], "Depth", 0) end
    for _, gain in ipairs ({ 0.5, 1.5 }) do
        for _, chain in ipairs ({ lv2, vst3 }) do set (chain[3], "Gain", gain) end
        print ("RESULT lv2gain" .. gain .. " " .. gainThrough (lv2[2], lv2[4]))
        print ("RESULT vst3gain" .. gain .. " " .. gainThrough (vst3[2], vst3[4]))
    end
    print ("RESULT lv2latency " .. latencyOf (lv2[3]))
    print ("RESULT vst3latency " .. latencyOf (vst3[3]))
    set (lv2[3], "Gain", 0.25)
    sleep (0.3)
    Session:save_state ("", false, false, false, false, false)
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
print ("RESULT done")
)lua";

// The saved session reopened: the LV2 form's parameters and effect are back.
constexpr const char* kLoadSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not load_session (SESSION_DIR, "zorvane") then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:route_by_name ("LV2")
    local plugin = track:nth_plugin (2)
    print ("RESULT restoredGain " .. get (plugin, "Gain"))
    if HAS_DEPTH then print ("RESULT restoredDepth " .. get (plugin, "Depth")) end
    print ("RESULT gain " .. gainThrough (track:nth_plugin (1), track:nth_plugin (3)))
    if SAVE_AGAIN then Session:save_state ("", false, false, false, false, false) end
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
print ("RESULT done")
)lua";

// One LV2 plug-in on a track, its output measured; the session is saved.
constexpr const char* kSingleTrack = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local chain = addTrack ("LV2", ARDOUR.LuaAPI.new_plugin (Session, URI, ARDOUR.PluginType.LV2, ""))
    if GAIN then set (chain[3], "Gain", GAIN) end
    print ("RESULT gain " .. gainThrough (chain[2], chain[4]))
    Session:save_state ("", false, false, false, false, false)
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
print ("RESULT done")
)lua";

std::string readAll(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The state files Ardour keeps for plug-ins in the session folder.
std::vector<fs::path> stateFiles(const fs::path& session)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(session, ec))
        if (entry.path().filename() == "state.ttl")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ArdourLv2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // Ardour is not instrumented: it cannot load an instrumented module cleanly. The
        // plain build runs these tests.
        GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
        lua = findArdourLua();
        scanner = findArdourTool("ardour-vst3-scanner");
        if (!lua || !scanner)
            GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
        fs::create_directories(home() / ".config" / "ardour7" / "scripts");
        std::ofstream(home() / ".config" / "ardour7" / "scripts" / "zorvane_probe.lua")
            << kProbeScript;
    }

    fs::path home() const
    {
        return folder.path() / "home";
    }
    fs::path session() const
    {
        return folder.path() / "session";
    }

    CommandResult runScript(const std::string& body, const std::string& uri,
                            const std::string& settings = "")
    {
        const fs::path script = folder.path() / "script.lua";
        std::ofstream(script) << "SESSION_DIR = \"" << session().string() << "\"\n"
                              << "URI = \"" << uri << "\"\n"
                              << settings << kHelpers << body;
        return runArdourLua(*lua, home(), ARDOUR_PLUGIN_SCAN, script, 300);
    }

    std::string installCsd(const std::string& name, const std::string& csd)
    {
        return installProductCsd(home(), folder.path() / "products", name, csd, ZORVANE_MODULE);
    }

    TemporaryFolder folder;
    std::optional<fs::path> lua;
    std::optional<fs::path> scanner;
};

TEST_F(ArdourLv2Test, FindsRunsAndRestoresTheLv2FormBesideTheVst3Form)
{
    ASSERT_EQ(installForHome(home(), fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo",
                             "Tremolo", ZORVANE_MODULE),
              "");
    // The VST 3 form needs Ardour's scan; the LV2 form is read from its Turtle at start.
    const CommandResult scan =
        runCommand(hostEnvironment(home(), *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted((home() / ".vst3" / "Tremolo.vst3").string()));
    ASSERT_EQ(scan.status, 0) << scan.output;

    const CommandResult created = runScript(kCreateSession, tremoloUri());
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    ASSERT_EQ(values.count("done"), 1u) << "Ardour did not finish the script\n" << created.output;
    EXPECT_EQ(values["lv2:" + tremoloUri()], "Tremolo") << created.output;
    for (const char* form : {"lv2", "vst3"})
    {
        SCOPED_TRACE(form);
        ASSERT_FALSE(values[std::string(form) + "gain0.5"].empty()) << created.output;
        EXPECT_NEAR(std::stod(values[std::string(form) + "gain0.5"]), 0.5, 0.01);
        EXPECT_NEAR(std::stod(values[std::string(form) + "gain1.5"]), 1.5, 0.02);
        // Tremolo's ksmps.
        EXPECT_EQ(values[std::string(form) + "latency"], "32");
    }

    const CommandResult loaded = runScript(kLoadSession, tremoloUri(), "HAS_DEPTH = true\n");
    values = scriptResults(loaded.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << loaded.output;
    ASSERT_FALSE(values["restoredGain"].empty()) << loaded.output;
    EXPECT_NEAR(std::stod(values["restoredGain"]), 0.25, 1e-6);
    EXPECT_NEAR(std::stod(values["restoredDepth"]), 0.0, 1e-6);
    EXPECT_NEAR(std::stod(values["gain"]), 0.25, 0.01) << loaded.output;
}

TEST_F(ArdourLv2Test, RestoresTheSavedStateWithItsStringChannels)
{
    const std::string name = "ZvWord";
    ASSERT_EQ(installCsd(name, wordProductCsd("ZvWd")), "");
    const std::string uri = lv2UriOf(classIdOf("ZvWd"));
    const auto uris = lv2PluginUris(home() / ".lv2");
    ASSERT_NE(std::find(uris.begin(), uris.end(), uri), uris.end()) << "not listed: " << uri;

    // Saved with no word: the gain alone.
    const CommandResult created = runScript(kSingleTrack, uri, "GAIN = 0.25\n");
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    ASSERT_FALSE(values["gain"].empty()) << created.output;
    EXPECT_NEAR(std::stod(values["gain"]), 0.25, 0.01);
    const auto files = stateFiles(session());
    ASSERT_EQ(files.size(), 1u) << "no plug-in state in the saved session";
    std::string file = readAll(files[0]);
    const StateLiteral saved = stateLiteral(file, uri);
    ASSERT_NE(saved.start, std::string::npos) << "no state of the plug-in's own in\n" << file;
    const std::string bytes = fromBase64(saved.text);
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    std::string problem;
    const auto state = zorvane::SavedState::read(chunk, 0, 1, problem);
    ASSERT_TRUE(state.has_value()) << problem;
    const auto gain = std::find_if(state->parameters.begin(), state->parameters.end(),
                                   [](const auto& parameter) { return parameter.first == "gain"; });
    ASSERT_NE(gain, state->parameters.end());
    EXPECT_NEAR(gain->second, 0.25, 1e-9);
    EXPECT_TRUE(state->strings.empty());

    // What the page would have saved after choosing the word "abc": the state as the product
    // writes it, in the session in place of the saved one.
    zorvane::SavedState chosen = *state;
    chosen.strings = {{"word", "abc"}};
    iplug::IByteChunk chosenChunk;
    chosen.write(chosenChunk);
    file.replace(saved.start, saved.length,
                 toBase64(std::string(reinterpret_cast<const char*>(chosenChunk.GetData()),
                                      static_cast<size_t>(chosenChunk.Size()))));
    writeText(files[0], file);

    const CommandResult loaded = runScript(kLoadSession, uri, "SAVE_AGAIN = true\n");
    values = scriptResults(loaded.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << loaded.output;
    ASSERT_FALSE(values["gain"].empty()) << loaded.output;
    EXPECT_NEAR(std::stod(values["restoredGain"]), 0.25, 1e-6);
    // The word reached the orchestra: 0.25 times (1 + 3).
    EXPECT_NEAR(std::stod(values["gain"]), 1.0, 0.02) << loaded.output;

    // Saved again, the word is still in the state.
    const auto again = stateFiles(session());
    ASSERT_FALSE(again.empty());
    const StateLiteral resaved = stateLiteral(readAll(again.back()), uri);
    const std::string resavedBytes = fromBase64(resaved.text);
    iplug::IByteChunk resavedChunk;
    resavedChunk.PutBytes(resavedBytes.data(), static_cast<int>(resavedBytes.size()));
    const auto kept = zorvane::SavedState::read(resavedChunk, 0, 1, problem);
    ASSERT_TRUE(kept.has_value()) << problem;
    EXPECT_EQ(kept->strings, chosen.strings);
}

// When the product's CSD stopped compiling.
enum class Broken
{
    AfterInstall,  // installed while it compiled, then broken by its author
    BeforeInstall, // installed as it is: the ports come from its interface section alone
};

class ArdourBrokenProductTest : public ArdourLv2Test, public ::testing::WithParamInterface<Broken>
{
};

TEST_P(ArdourBrokenProductTest, IsSilentAndSaysWhy)
{
    const std::string name = "ZvBroken";
    std::string csd = wordProductCsd("ZvBk");
    const auto breakIt = [](std::string& text)
    {
        const std::string line = "kLength strlenk SWord";
        ASSERT_NE(text.find(line), std::string::npos);
        text.replace(text.find(line), line.size(), "kLength nosuchopcode SWord");
    };
    if (GetParam() == Broken::BeforeInstall)
        breakIt(csd);
    ASSERT_EQ(installCsd(name, csd), "");
    const fs::path installedCsd = home() / "Library" / "ZorvaneAudio" / name / (name + ".csd");
    if (GetParam() == Broken::AfterInstall)
    {
        std::string text = readAll(installedCsd);
        breakIt(text);
        writeText(installedCsd, text);
    }

    const std::string uri = lv2UriOf(classIdOf("ZvBk"));
    const CommandResult run = runScript(kSingleTrack, uri);
    const auto values = scriptResults(run.output);
    ASSERT_EQ(values.count("done"), 1u) << "Ardour did not get to the end\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(values.count("error"), 0u) << run.output;
    ASSERT_EQ(values.count("gain"), 1u) << run.output;
    EXPECT_EQ(std::stod(values.at("gain")), 0.0) << "the broken product is not silent";
    const std::string log = readAll(home() / "Library" / "ZorvaneAudio" / name / (name + ".log"));
    EXPECT_NE(log.find("nosuchopcode"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(When, ArdourBrokenProductTest,
                         ::testing::Values(Broken::AfterInstall, Broken::BeforeInstall),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == Broken::AfterInstall
                                                    ? "AfterInstall"
                                                    : "BeforeInstall");
                         });

} // namespace
