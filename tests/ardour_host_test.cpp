// A real host: Ardour's VST 3 scanner indexes an installed bundle of our module, and a
// headless session runs it, whether installed for its author, copied as one self-contained
// bundle into a fresh home or installed system-wide from its Debian package. Skips only
// when Ardour is not installed (and the package case when not run as root).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "ArdourTools.h"
#include "ToolRun.h"
#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace zorvane_test;

namespace
{

// The attributes of the first element named tag in the text (empty when there is none).
std::map<std::string, std::string> elementAttributes(const std::string& text,
                                                     const std::string& tag)
{
    std::map<std::string, std::string> values;
    const size_t start = text.find("<" + tag + " ");
    if (start == std::string::npos)
        return values;
    const std::string element = text.substr(start, text.find('>', start) - start);
    size_t pos = 0;
    while ((pos = element.find("=\"", pos)) != std::string::npos)
    {
        const size_t nameStart = element.rfind(' ', pos) + 1;
        const size_t valueEnd = element.find('"', pos + 2);
        values[element.substr(nameStart, pos - nameStart)] =
            element.substr(pos + 2, valueEnd - pos - 2);
        pos = valueEnd;
    }
    return values;
}

class ArdourScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // Unique per run: several builds of the project may run this test at once.
        std::string pattern =
            (fs::temp_directory_path() / ("zorvane_ardour_" + name + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            FAIL() << "cannot make a temporary directory";
        home = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    fs::path home;
};

struct ScanCase
{
    const char* label;
    const char* bundleName;
    std::string modulePath;
    std::string productDir; // empty: a folder with an empty CSD
    const char* className;
    const char* uid;
    std::string csd = "<CsoundSynthesizer/>\n"; // the CSD written when productDir is empty
};

// An interface section nested 100,000 levels deep: refused, never a stack overflow in the scan.
std::string deeplyNestedCsd()
{
    return "<CsoundSynthesizer>\n<Zorvane>\n[{\"type\": \"form\", \"x\": " +
           std::string(100000, '[') + std::string(100000, ']') +
           "}]\n</Zorvane>\n<CsInstruments>\nksmps = 32\nnchnls = 2\n0dbfs = 1\ninstr 1\n"
           "outs a(0), a(0)\nendin\n</CsInstruments>\n<CsScore>\ni1 0 z\n</CsScore>\n"
           "</CsoundSynthesizer>\n";
}

class ArdourScannerCaseTest : public ArdourScannerTest,
                              public ::testing::WithParamInterface<ScanCase>
{
};

TEST_P(ArdourScannerCaseTest, IndexesTheInstalledBundle)
{
    const ScanCase& scanCase = GetParam();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!scanner)
        GTEST_SKIP() << "Ardour's ardour-vst3-scanner is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    // Ardour is not instrumented: it cannot load an instrumented module cleanly (the runtime
    // must come first, and then hangs at exit). The plain build runs this test.
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    if (scanCase.productDir.empty())
    {
        fs::create_directories(home / "product");
        std::ofstream(home / "product" / (std::string(scanCase.bundleName) + ".csd"))
            << scanCase.csd;
    }

    zorvane::Install::Request request;
    request.name = scanCase.bundleName;
    request.modulePath = scanCase.modulePath;
    request.productDir =
        scanCase.productDir.empty() ? (home / "product").string() : scanCase.productDir;
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    ASSERT_TRUE(installed.ok) << installed.message;

    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("Found Plugin: " + std::string(scanCase.className)),
              std::string::npos)
        << scan.output;

    std::string cache;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache", ec))
        if (entry.path().extension() == ".v3i")
            cache = (std::stringstream() << std::ifstream(entry.path()).rdbuf()).str();
    ASSERT_FALSE(cache.empty()) << "no cache file written\n" << scan.output;

    const auto bundle = elementAttributes(cache, "VST3Cache");
    ASSERT_FALSE(bundle.empty()) << cache;
    EXPECT_EQ(bundle.at("module"), installed.bundlePath + "/Contents/" +
                                       zorvane::Install::bundleArchitecture() + "/" +
                                       scanCase.bundleName + ".so");
    const auto info = elementAttributes(cache, "VST3Info");
    ASSERT_FALSE(info.empty()) << cache;
    EXPECT_EQ(info.at("uid"), scanCase.uid);
    EXPECT_EQ(info.at("name"), scanCase.className);
    EXPECT_EQ(info.at("vendor"), "ZorvaneAudio");
    EXPECT_EQ(info.at("category"), "Fx");
    EXPECT_EQ(info.at("version"), "1.0.0");
    EXPECT_EQ(info.at("sdk-version"), "VST 3.7.12");
    EXPECT_EQ(info.at("n_inputs"), "2");
    EXPECT_EQ(info.at("n_outputs"), "2");
    EXPECT_EQ(info.at("n_midi_inputs"), "1");
    EXPECT_EQ(info.at("n_midi_outputs"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ArdourScannerCaseTest,
    ::testing::Values(
        // The test module: its second class fails to construct, which must not be fatal.
        ScanCase{"TestModule", "VST3TestGain", VST3_TEST_MODULE, "", "VST3 Test Gain",
                 "F2AEE70D00DE4F4E546573744761696E"},
        // The product module with the example product: name and ID come from its CSD.
        ScanCase{"Tremolo", "Tremolo", ZORVANE_MODULE,
                 (fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo").string(), "Tremolo",
                 "F2AEE70D00DE4F4E5A6F72765472656D"},
        // The refused section names no plug-in ID: the default one ends the class ID.
        ScanCase{"DeepNesting", "Deep", ZORVANE_MODULE, "", "Deep",
                 "F2AEE70D00DE4F4E5A6F727623783242", deeplyNestedCsd()}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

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

// Shared by both session scripts: the probes around the plug-in give the plug-in's gain.
constexpr const char* kMeasure = R"lua(
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.type == ARDOUR.PluginType.VST3 then print ("RESULT found " .. info.name) end
end
local function probePeak (probe)
    return probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
end
-- Waits for the engine to process seconds of audio: a loaded machine may process less than
-- the time slept.
local function runAudio (seconds)
    local from = AudioEngine:processed_samples ()
    while AudioEngine:processed_samples () - from < seconds * Session:sample_rate () do
        sleep (0.05)
    end
end
local function gainThrough (before, after)
    runAudio (0.5)
    probePeak (before)[1] = 0
    probePeak (after)[1] = 0
    runAudio (0.5)
    print ("RESULT input " .. probePeak (before)[1])
    return probePeak (after)[1] / probePeak (before)[1]
end
)lua";

// Track "Effect": a 1 kHz sine, a probe, the plug-in, a probe. The plug-in's gain goes to
// 0.5 and its depth to 0 (no tremolo): the output is the sine at half its level.
constexpr const char* kCreateSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:new_audio_track (2, 2, nil, 1, "Effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local chain = { ARDOUR.LuaAPI.new_luaproc (Session, "SinGen"),
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe"),
                    ARDOUR.LuaAPI.new_plugin (Session, PLUGIN, ARDOUR.PluginType.VST3, ""),
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe") }
    for i, processor in ipairs (chain) do
        if processor:isnil () then print ("RESULT error processor" .. i) return end
        track:add_processor_by_index (processor, i - 1, nil, true)
    end
    local plugin = chain[3]
    print ("RESULT parameters " .. plugin:to_insert ():plugin (0):parameter_count ())
    -- What the host's parameter list shows: title, toggle, whole steps and the smallest step.
    local plug = plugin:to_insert ():plugin (0)
    for i = 0, plug:parameter_count () - 1 do
        local _, t = plug:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
        local d = t[2]
        print (string.format ("RESULT param%d %s|%s|%s|%.4f", i, plug:parameter_label (i),
                              tostring (d.toggled), tostring (d.integer_step), d.smallstep))
    end
    -- A value between two steps of the gain lands on one.
    ARDOUR.LuaAPI.set_processor_param (plugin, 0, 0.5037)
    runAudio (0.3)
    print (string.format ("RESULT offStep %.6f", ARDOUR.LuaAPI.get_processor_param (plugin, 0)))
    ARDOUR.LuaAPI.set_processor_param (plugin, 2, 0.0)
    ARDOUR.LuaAPI.set_processor_param (plugin, 0, 0.5)
    print ("RESULT gain " .. gainThrough (chain[2], chain[4]))
    Session:save_state ("", false, false, false, false, false)
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

// The saved session reopened: the plug-in's parameters and its effect are back.
constexpr const char* kLoadSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not load_session (SESSION_DIR, "zorvane") then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:route_by_name ("Effect")
    local plugin = track:nth_plugin (2)
    print ("RESULT restoredGain " .. ARDOUR.LuaAPI.get_processor_param (plugin, 0))
    print ("RESULT restoredDepth " .. ARDOUR.LuaAPI.get_processor_param (plugin, 2))
    print ("RESULT gain " .. gainThrough (track:nth_plugin (1), track:nth_plugin (3)))
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

class ArdourSessionTest : public ArdourScannerTest
{
protected:
    CommandResult runScript(const fs::path& lua, const std::string& body,
                            const std::string& plugin = "Tremolo")
    {
        const fs::path script = home / "script.lua";
        std::ofstream(script) << "SESSION_DIR = \"" << (home / "session").string() << "\"\n"
                              << "PLUGIN = \"" << plugin << "\"\n"
                              << kMeasure << body;
        return runArdourLua(lua, home, ARDOUR_PLUGIN_SCAN, script, 300);
    }
};

TEST_F(ArdourSessionTest, RunsAudioAutomatesAndRestoresTheProduct)
{
    const auto lua = findArdourLua();
    if (!lua)
        GTEST_SKIP() << "Ardour's Lua session tool is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    zorvane::Install::Request request;
    request.name = "Tremolo";
    request.modulePath = ZORVANE_MODULE;
    request.productDir = (fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo").string();
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    ASSERT_TRUE(installed.ok) << installed.message;
    // Indexed up front, so that Ardour finds the plug-in in its cache.
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    ASSERT_TRUE(scanner.has_value());
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;
    fs::create_directories(home / ".config" / "ardour7" / "scripts");
    std::ofstream(home / ".config" / "ardour7" / "scripts" / "zorvane_probe.lua") << kProbeScript;

    const CommandResult created = runScript(*lua, kCreateSession);
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    // The product's five automatable widgets; the hidden MIDI controller parameters are not
    // shown by the host.
    EXPECT_EQ(values["parameters"], "5") << created.output;
    // The widgets' captions as titles; the check box a toggle, the combo box whole steps, and
    // the sliders continuous (Ardour's own fine step, a three-hundredth of the range).
    EXPECT_EQ(values["param0"], "Gain|false|false|0.0067") << created.output;
    EXPECT_EQ(values["param2"], "Depth|false|false|0.0033") << created.output;
    EXPECT_EQ(values["param3"], "Bypass|true|false|0.0033") << created.output;
    EXPECT_EQ(values["param4"], "wave|false|true|1.0000") << created.output;
    EXPECT_EQ(values["offStep"], "0.500000") << created.output;
    ASSERT_FALSE(values["gain"].empty()) << created.output;
    EXPECT_GT(std::stod(values["input"]), 0.1) << "the sine did not reach the plug-in";
    EXPECT_NEAR(std::stod(values["gain"]), 0.5, 0.01) << created.output;

    const CommandResult loaded = runScript(*lua, kLoadSession);
    values = scriptResults(loaded.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << loaded.output;
    ASSERT_FALSE(values["restoredGain"].empty()) << loaded.output;
    EXPECT_NEAR(std::stod(values["restoredGain"]), 0.5, 1e-6);
    EXPECT_NEAR(std::stod(values["restoredDepth"]), 0.0, 1e-6);
    EXPECT_NEAR(std::stod(values["gain"]), 0.5, 0.01) << loaded.output;
}

// Track "Effect" as above with the effect that `zorvane new` makes: its gain at 0.5 (the host
// sets the parameter's plain value) halves the sine, the tone filter being open at 20 kHz.
constexpr const char* kNewProductSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:new_audio_track (2, 2, nil, 1, "Effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local chain = { ARDOUR.LuaAPI.new_luaproc (Session, "SinGen"),
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe"),
                    ARDOUR.LuaAPI.new_plugin (Session, PLUGIN, ARDOUR.PluginType.VST3, ""),
                    ARDOUR.LuaAPI.new_luaproc (Session, "Zorvane Probe") }
    for i, processor in ipairs (chain) do
        if processor:isnil () then print ("RESULT error processor" .. i) return end
        track:add_processor_by_index (processor, i - 1, nil, true)
    end
    print ("RESULT parameters " .. chain[3]:to_insert ():plugin (0):parameter_count ())
    ARDOUR.LuaAPI.set_processor_param (chain[3], 0, 0.5)
    print ("RESULT gain " .. gainThrough (chain[2], chain[4]))
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

TEST_F(ArdourSessionTest, RunsAndShowsAProductMadeByZorvaneNew)
{
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!lua || !scanner)
        GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    const std::string name = "ZvNewProbe";
    const fs::path scratch = home / "scratch";
    fs::create_directories(scratch);
    const auto tool = [&](const std::string& arguments) {
        return zorvane_test::runTool(arguments, scratch, {{"HOME", home.string()}});
    };
    const auto made = tool("new " + name + " --in " + quoted(scratch.string()));
    ASSERT_EQ(made.status, 0) << made.err;
    const auto installed = tool("install " + quoted((scratch / name).string()) + " --module " +
                                quoted(ZORVANE_MODULE));
    ASSERT_EQ(installed.status, 0) << installed.err;

    const fs::path bundle = home / ".vst3" / (name + ".vst3");
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(bundle.string()));
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("Found Plugin: " + name), std::string::npos) << scan.output;
    fs::create_directories(home / ".config" / "ardour7" / "scripts");
    std::ofstream(home / ".config" / "ardour7" / "scripts" / "zorvane_probe.lua") << kProbeScript;
    const CommandResult created = runScript(*lua, kNewProductSession, name);
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    EXPECT_EQ(values["parameters"], "2") << created.output;
    ASSERT_FALSE(values["gain"].empty()) << created.output;
    EXPECT_GT(std::stod(values["input"]), 0.1) << "the sine did not reach the plug-in";
    EXPECT_NEAR(std::stod(values["gain"]), 0.5, 0.02) << created.output;

    // Its page in the editor a host embeds.
    const fs::path shot = scratch / "editor.png";
    const auto shown = tool("show " + name + " --headless --screenshot " + quoted(shot.string()));
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::error_code ec;
    EXPECT_GT(fs::file_size(shot, ec), 1000u);
}

// Where a user's copy of a self-contained bundle lies.
enum class Shipped
{
    HomeBundle,    // copied by hand into a fresh home's ~/.vst3
    SystemPackage, // installed with apt-get from its Debian package into /usr/lib/vst3
};

// Every path below root, relative to it.
std::set<std::string> listing(const fs::path& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec))
        paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

// Removes the package at the end of the scope, whatever the test did in between.
class InstalledPackage
{
public:
    explicit InstalledPackage(std::string packageName) : name(std::move(packageName)) {}
    ~InstalledPackage() { remove(); }
    InstalledPackage(const InstalledPackage&) = delete;
    InstalledPackage& operator=(const InstalledPackage&) = delete;
    CommandResult remove() const
    {
        return runCommand("apt-get remove --purge -y " + quoted(name) + " </dev/null");
    }

private:
    std::string name;
};

class ArdourShippedTest : public ArdourSessionTest, public ::testing::WithParamInterface<Shipped>
{
};

TEST_P(ArdourShippedTest, FindsRunsAndShowsTheProductItsBundleCarries)
{
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!lua || !scanner)
        GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    // The example product under a name, class ID and version of its own (nothing else on the
    // machine is touched by installing it system-wide), made by its author elsewhere.
    const std::string name = "ZvShipProbe";
    const fs::path systemBundle = "/usr/lib/vst3/" + name + ".vst3";
    const std::string packageName = "zorvane-zvshipprobe";
    if (GetParam() == Shipped::SystemPackage)
    {
        // Installing into /usr/lib/vst3 changes the machine for everyone on it: CI's machine
        // may be changed, a developer's only when asked.
        const char* system = std::getenv("ZORVANE_SYSTEM_TESTS");
        if (system == nullptr || std::string(system) != "1")
            GTEST_SKIP() << "installs a package into /usr/lib/vst3, which changes the machine: "
                            "runs with ZORVANE_SYSTEM_TESTS=1 (as .ci/run sets it)";
        if (getuid() != 0)
            GTEST_SKIP() << "installing a package system-wide needs root";
        if (runCommand("command -v apt-get").status != 0)
            GTEST_SKIP() << "no apt-get";
        if (fs::exists(systemBundle) || runCommand("dpkg -s " + packageName).status == 0)
            GTEST_SKIP() << systemBundle << " is already installed: it is left alone";
    }
    const fs::path product = home / "author" / name;
    fs::create_directories(product.parent_path());
    fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", product,
             fs::copy_options::recursive);
    std::string csd = zorvane_test::readText(product / "Tremolo.csd");
    fs::remove(product / "Tremolo.csd");
    const auto replace = [&](const std::string& from, const std::string& to)
    {
        ASSERT_NE(csd.find(from), std::string::npos) << from;
        csd.replace(csd.find(from), from.size(), to);
    };
    replace("{\"type\": \"form\",", "{\"type\": \"form\", \"version\": \"2.1.0\",");
    replace("\"pluginId\": \"Trem\"", "\"pluginId\": \"ZvSp\"");
    zorvane_test::writeText(product / (name + ".csd"), csd);
    const fs::path scratch = home / "scratch";
    fs::create_directories(scratch);
    const auto tool = [&](const std::string& arguments) {
        return zorvane_test::runTool(arguments, scratch, {{"HOME", (home / "author").string()}});
    };

    fs::path bundle;
    std::optional<InstalledPackage> package;
    if (GetParam() == Shipped::HomeBundle)
    {
        const auto made = tool("bundle " + quoted(product.string()) + " --out " +
                               quoted((scratch / "out").string()));
        ASSERT_EQ(made.status, 0) << made.err;
        bundle = home / ".vst3" / (name + ".vst3");
        fs::create_directories(bundle.parent_path());
        // As a user copies it (cp -a): the module keeps its time. Ardour takes its cache of a
        // module as stale unless the cache is from a later second than the module, so a copy
        // made in the second of the scan would be scanned again when the session starts.
        const CommandResult copied =
            runCommand("cp -a " + quoted((scratch / "out" / (name + ".vst3")).string()) + " " +
                       quoted(bundle.string()));
        ASSERT_EQ(copied.status, 0) << copied.output;
    }
    else
    {
        const auto made =
            tool("package " + quoted(product.string()) + " --out " + quoted(scratch.string()));
        ASSERT_EQ(made.status, 0) << made.err;
        fs::path deb;
        for (const auto& entry : fs::directory_iterator(scratch))
            if (entry.path().filename().string().starts_with(packageName + "_2.1.0_"))
                deb = entry.path();
        ASSERT_EQ(deb.extension(), ".deb") << made.out;
        package.emplace(packageName);
        const CommandResult installed = runCommand("apt-get install -y --no-install-recommends " +
                                                   quoted(deb.string()) + " </dev/null");
        ASSERT_EQ(installed.status, 0) << installed.output;
        bundle = systemBundle;
    }
    // Nothing of the author's reaches the user: the product lives in the bundle only.
    fs::remove_all(home / "author");
    ASSERT_FALSE(fs::exists(home / "Library"));
    const auto shipped = listing(bundle);

    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(bundle.string()));
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("Found Plugin: " + name), std::string::npos) << scan.output;
    std::string cache;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache", ec))
        if (entry.path().extension() == ".v3i")
            cache = zorvane_test::readText(entry.path());
    EXPECT_EQ(elementAttributes(cache, "VST3Info")["version"], "2.1.0") << cache;

    fs::create_directories(home / ".config" / "ardour7" / "scripts");
    std::ofstream(home / ".config" / "ardour7" / "scripts" / "zorvane_probe.lua") << kProbeScript;
    const CommandResult created = runScript(*lua, kCreateSession, name);
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    EXPECT_EQ(values["parameters"], "5") << created.output;
    ASSERT_FALSE(values["gain"].empty()) << created.output;
    EXPECT_NEAR(std::stod(values["gain"]), 0.5, 0.01) << created.output;

    // The editor helper the bundle carries opens the page its bundle carries.
    const fs::path shot = scratch / "editor.png";
    const auto shown =
        zorvane_test::runTool("show " + name + " --headless --screenshot " + quoted(shot.string()),
                              scratch, {{"HOME", home.string()}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_GT(fs::file_size(shot, ec), 1000u);

    // The bundle may be read-only: the log went to the user's resource directory.
    EXPECT_TRUE(fs::is_regular_file(home / "Library" / "ZorvaneAudio" / name / (name + ".log")));
    EXPECT_EQ(listing(bundle), shipped);

    if (package)
    {
        const CommandResult removed = package->remove();
        EXPECT_EQ(removed.status, 0) << removed.output;
        EXPECT_FALSE(fs::exists(systemBundle)) << "files left after removing the package";
    }
}

INSTANTIATE_TEST_SUITE_P(Locations, ArdourShippedTest,
                         ::testing::Values(Shipped::HomeBundle, Shipped::SystemPackage),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == Shipped::HomeBundle
                                                    ? "HomeBundle"
                                                    : "SystemPackage");
                         });

} // namespace
