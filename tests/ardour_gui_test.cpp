// A real host's GUI: Ardour, on a private X server, opens a saved session in which the
// plug-in's window was left open, restores that window and shows the product's editor in it,
// for the VST 3 and for the LV2 form of the product. The page is read back from the X server,
// the web view helper is found embedded in Ardour's plug-in window, and the helper ends when
// Ardour dies. Skips when Ardour or Xvfb is missing.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include "ArdourGui.h"
#include "ArdourTools.h"
#include "EmbeddedPage.h"
#include "LV2Hosts.h"
#include "PngWriter.h"
#include "RgbImage.h"
#include "XCapture.h"
#include "XErrorTrap.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;
using namespace zorvane_test;
using namespace vst3host;
using Clock = std::chrono::steady_clock;

namespace
{

// Track "Effect" holding the plug-in; the IDs name the plug-in's window in the session's UI
// state.
constexpr const char* kCreateSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:new_audio_track (2, 2, nil, 1, "Effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local plugin = ARDOUR.LuaAPI.new_plugin (Session, PLUGIN, TYPE, "")
    if plugin:isnil () then print ("RESULT error plugin") return end
    track:add_processor_by_index (plugin, 0, nil, true)
    print ("RESULT route " .. track:to_stateful ():id ():to_s ())
    print ("RESULT processor " .. plugin:to_stateful ():id ():to_s ())
    Session:save_state ("", false, false, false, false, false)
end)
if not ok then print ("RESULT error " .. tostring (err)) end
close_session ()
)lua";

std::string readAll(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

bool replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// What the GUI restores, written into the session as the GUI would have saved it: the plug-in's
// window open, with the plug-in's own editor. The engine hints become the GUI's: its Dummy
// backend names no devices, and hints naming the headless tool's would bring up a dialog.
::testing::AssertionResult openPluginWindowInSession(const fs::path& sessionFile,
                                                     const std::string& routeId,
                                                     const std::string& processorId)
{
    std::string text = readAll(sessionFile);
    if (!replaceOnce(text,
                     "<EngineHints backend=\"Dummy\" input-device=\"Silence\" "
                     "output-device=\"Silence\"/>",
                     "<EngineHints backend=\"Dummy\" input-device=\"\" output-device=\"\"/>"))
        return ::testing::AssertionFailure() << "no engine hints in\n" << text;
    const std::string ui = "  <Extra>\n    <UI>\n      <Window name=\"P-" + routeId + "-" +
                           processorId +
                           "\" visible=\"1\" x-off=\"100\" y-off=\"100\" x-size=\"-1\" "
                           "y-size=\"-1\" custom-ui=\"1\"/>\n    </UI>\n  </Extra>\n</Session>";
    if (text.find("<Extra>") != std::string::npos || !replaceOnce(text, "</Session>", ui))
        return ::testing::AssertionFailure() << "unexpected session file\n" << text;
    std::ofstream(sessionFile) << text;
    return ::testing::AssertionSuccess();
}

fs::path screenshotPath(const std::string& name)
{
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots";
    fs::create_directories(folder);
    return folder / name;
}

// The form of the product Ardour loads: what Ardour calls it, the plug-in type in Lua, where
// its editor helper lies in the home and the screenshot's name.
struct Form
{
    const char* label;
    std::string plugin;
    const char* type;
    fs::path helper; // relative to the home
    const char* screenshot;
};

class ArdourGuiTest : public ::testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        // Unique per run: several builds of the project may run this test at once.
        std::string pattern = (fs::temp_directory_path() / "zorvane_ardour_gui_XXXXXX").string();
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

TEST_P(ArdourGuiTest, RestoresThePluginWindowWithTheEditorsPage)
{
    const Form& form = GetParam();
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!lua || !scanner || !fs::exists("/usr/bin/ardour"))
        GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
    if (!XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    // Both forms, as `zorvane install` puts them in the home.
    ASSERT_EQ(installForHome(home, fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", "Tremolo",
                             ZORVANE_MODULE),
              "");
    // Indexed up front: the GUI and the Lua tool find the VST 3 form in Ardour's cache (the
    // LV2 form needs no scan).
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted((home / ".vst3" / "Tremolo.vst3").string()));
    ASSERT_EQ(scan.status, 0) << scan.output;
    writeArdourGuiConfig(home);

    const fs::path script = home / "create.lua";
    std::ofstream(script) << "SESSION_DIR = \"" << (home / "session").string() << "\"\n"
                          << "PLUGIN = \"" << form.plugin << "\"\n"
                          << "TYPE = " << form.type << "\n"
                          << kCreateSession;
    const CommandResult created = runArdourLua(*lua, home, ARDOUR_PLUGIN_SCAN, script, 120);
    auto values = scriptResults(created.output);
    ASSERT_EQ(values.count("error"), 0u) << values["error"] << "\n" << created.output;
    ASSERT_FALSE(values["processor"].empty()) << created.output;
    const fs::path sessionFile = home / "session" / "zorvane.ardour";
    ASSERT_TRUE(openPluginWindowInSession(sessionFile, values["route"], values["processor"]));

    XvfbServer xvfb(1280, 800);
    ASSERT_TRUE(xvfb.ok()) << xvfb.reason();
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    XErrorTrap trap(display);
    const fs::path log = home / "ardour.log";
    const fs::path helperExecutable = home / form.helper;
    {
        ArdourGui ardour(home, xvfb.display(), sessionFile, log);
        ASSERT_TRUE(ardour.started());

        // Ardour starts its engine, loads the session and opens the plug-in's window.
        std::vector<EmbeddedHelper> helpers;
        for (const auto deadline = Clock::now() + std::chrono::seconds(120);
             helpers.empty() && ardour.running() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            helpers = helpersOf(helperExecutable);
        }
        ASSERT_EQ(helpers.size(), 1u) << "Ardour running: " << ardour.running() << "\n"
                                      << readAll(log);
        const Window parent = helpers[0].parent;
        // The helper may start before Ardour has titled and laid out the plug-in's window, the
        // more so on a loaded machine: the window is read once it has its title.
        std::optional<TopLevel> top;
        for (const auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(250)))
        {
            top = topLevelOf(display, parent);
            if (top && top->title.find("Tremolo") != std::string::npos)
                break;
        }
        ASSERT_TRUE(top.has_value()) << "the helper's parent window is not on the display";
        EXPECT_EQ(top->pid, ardour.pid()) << "the parent is not in a window of Ardour's";
        EXPECT_NE(top->title.find("Tremolo"), std::string::npos)
            << "not in the plug-in's window: " << top->title;

        // The page where Ardour put the view, in Ardour's window, as the screen shows it.
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(display, parent, &attributes));
        EXPECT_EQ(attributes.width, kTremoloPageWidth);
        EXPECT_EQ(attributes.height, kTremoloPageHeight);
        PixelRect page{0, 0, kTremoloPageWidth, kTremoloPageHeight};
        Window child = 0;
        // Polled until all of it is drawn: the page's script paints the widgets after the
        // background. Where the page is on the screen is read each time, as the window may
        // still be moving into place.
        RgbImage screen;
        TremoloPageFindings found;
        for (const auto deadline = Clock::now() + std::chrono::seconds(120);
             !found.complete() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &page.x,
                                  &page.y, &child);
            if (captureWindow(display, DefaultRootWindow(display), screen))
                found = inspectTremoloPage(screen, page);
        }
        ASSERT_TRUE(writePng(screen, screenshotPath(form.screenshot).string()));
        EXPECT_GT(found.background, 0.5)
            << "the page's background is not drawn at (" << page.x << ", " << page.y << ")";
        EXPECT_GT(found.sliderFill, 0.03) << "no slider fill";
        EXPECT_EQ(found.blackKeys, 15);
        EXPECT_EQ(found.whiteKeys, 21);
        EXPECT_TRUE(trap.take().empty());

        // Ardour dies without closing the view: the helper must not outlive it.
        ardour.kill();
        // A bound for a helper that never ends, which a loaded machine never reaches.
        for (const auto deadline = Clock::now() + std::chrono::seconds(60);
             !helpersOf(helperExecutable).empty() && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(helpersOf(helperExecutable).empty()) << "the web view helper outlived Ardour";
    }
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Forms, ArdourGuiTest,
                         ::testing::Values(Form{"VST3", "Tremolo", "ARDOUR.PluginType.VST3",
                                                fs::path(".vst3") / "Tremolo.vst3" / "Contents" /
                                                    "x86_64-linux" / "zorvane-webview",
                                                "ardour-tremolo-editor.png"},
                                           Form{"LV2", tremoloUri(), "ARDOUR.PluginType.LV2",
                                                fs::path(".lv2") / "Tremolo.lv2" /
                                                    "zorvane-webview",
                                                "ardour-lv2-tremolo-editor.png"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

} // namespace
