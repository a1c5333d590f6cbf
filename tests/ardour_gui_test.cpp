// A real host's GUI: Ardour, on a private X server, opens a saved session in which the
// plug-in's window was left open, restores that window and shows the product's editor in it.
// The page is read back from the X server, the web view helper is found embedded in Ardour's
// plug-in window, and the helper ends when Ardour dies. Skips when Ardour or Xvfb is missing.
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "ArdourGui.h"
#include "ArdourTools.h"
#include "PngWriter.h"
#include "RgbImage.h"
#include "XCapture.h"
#include "XErrorTrap.h"
#include "XvfbServer.h"
#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace zorvane_test;
using namespace vst3host;
using Clock = std::chrono::steady_clock;

namespace
{

// Tremolo's page: a dark 540 x 360 form, a blue slider fill, and a keyboard of three octaves
// from (20, 258), 500 x 90, black keys in the top part.
constexpr Rgb kPageBackground = Rgb::hex(0x202124);
constexpr Rgb kSliderFill = Rgb::hex(0x8ab4f8);
constexpr Rgb kWhiteKey = Rgb::hex(0xf1f3f4);
constexpr int kPageWidth = 540;
constexpr int kPageHeight = 360;
constexpr PixelRect kGainSlider = {20, 56, 320, 44};
constexpr int kKeyboardLeft = 20;
constexpr int kKeyboardRight = 520;
constexpr int kBlackKeyRow = 258 + 20;
constexpr int kWhiteKeyRow = 258 + 75;
constexpr int kTolerance = 6;

// Track "Effect" holding the plug-in; the IDs name the plug-in's window in the session's UI
// state.
constexpr const char* kCreateSession = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (SESSION_DIR, "zorvane", 48000) then print ("RESULT error session") return end
local ok, err = pcall (function ()
    local track = Session:new_audio_track (2, 2, nil, 1, "Effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local plugin = ARDOUR.LuaAPI.new_plugin (Session, PLUGIN, ARDOUR.PluginType.VST3, "")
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

struct Helper
{
    pid_t pid = -1;
    Window parent = 0;
};

// The running helpers started from executable, with the window each was given.
std::vector<Helper> helpersOf(const fs::path& executable)
{
    std::vector<Helper> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::vector<std::string> args;
        std::stringstream cmdline(readAll(entry.path() / "cmdline"));
        std::string arg;
        while (std::getline(cmdline, arg, '\0'))
            args.push_back(arg);
        if (args.empty() || args[0] != executable.string())
            continue;
        Helper helper{static_cast<pid_t>(std::stol(name)), 0};
        const auto option = std::find(args.begin(), args.end(), "--parent");
        if (option != args.end() && option + 1 != args.end())
            helper.parent = static_cast<Window>(std::stoul(*(option + 1)));
        found.push_back(helper);
    }
    return found;
}

struct TopLevel
{
    Window window = 0;
    std::string title;
    long pid = -1; // _NET_WM_PID
};

// The top-level window (a child of the root) that window lies in.
std::optional<TopLevel> topLevelOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    while (true)
    {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        window = parent;
    }
    TopLevel top;
    top.window = window;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name)
    {
        top.title = name;
        XFree(name);
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data)
    {
        if (items == 1 && format == 32)
            top.pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return top;
}

// The runs of colour at least minLength long on row y between x0 and x1 of rect (in its
// coordinates).
int runsOf(const RgbImage& image, const PixelRect& rect, int y, int x0, int x1, Rgb colour,
           int minLength)
{
    int runs = 0;
    int length = 0;
    for (int x = x0; x <= x1; ++x)
    {
        const bool match =
            x < x1 && fractionOf(image, {rect.x + x, rect.y + y, 1, 1}, colour, kTolerance) == 1.0;
        if (match)
            ++length;
        else
        {
            runs += length >= minLength ? 1 : 0;
            length = 0;
        }
    }
    return runs;
}

// What a screenshot shows of the page at rect.
struct PageFindings
{
    double background = 0; // share of the page
    double sliderFill = 0; // share of the gain slider
    int blackKeys = 0;
    int whiteKeys = 0;

    // Three octaves: 15 black keys between white ones above, 21 white keys below.
    bool complete() const
    {
        return background > 0.5 && sliderFill > 0.03 && blackKeys == 15 && whiteKeys == 21;
    }
};

PageFindings inspectPage(const RgbImage& screen, const PixelRect& page)
{
    PageFindings found;
    found.background = fractionOf(screen, page, kPageBackground, kTolerance);
    found.sliderFill = fractionOf(
        screen,
        {page.x + kGainSlider.x, page.y + kGainSlider.y, kGainSlider.width, kGainSlider.height},
        kSliderFill, kTolerance);
    found.blackKeys =
        runsOf(screen, page, kBlackKeyRow, kKeyboardLeft, kKeyboardRight, kPageBackground, 6);
    found.whiteKeys =
        runsOf(screen, page, kWhiteKeyRow, kKeyboardLeft, kKeyboardRight, kWhiteKey, 10);
    return found;
}

fs::path screenshotPath()
{
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots";
    fs::create_directories(folder);
    return folder / "ardour-tremolo-editor.png";
}

class ArdourGuiTest : public ::testing::Test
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

TEST_F(ArdourGuiTest, RestoresThePluginWindowWithTheEditorsPage)
{
    const auto lua = findArdourLua();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!lua || !scanner || !fs::exists("/usr/bin/ardour"))
        GTEST_SKIP() << "Ardour is not installed (Debian package ardour)";
    if (!XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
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
    // Indexed up front: the GUI and the Lua tool find the plug-in in Ardour's cache.
    const CommandResult scan =
        runCommand(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
                   quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;
    writeArdourGuiConfig(home);

    const fs::path script = home / "create.lua";
    std::ofstream(script) << "SESSION_DIR = \"" << (home / "session").string() << "\"\n"
                          << "PLUGIN = \"Tremolo\"\n"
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
    const fs::path helperExecutable = fs::path(installed.bundlePath) / "Contents" /
                                      zorvane::Install::bundleArchitecture() / "zorvane-webview";
    {
        ArdourGui ardour(home, xvfb.display(), sessionFile, log);
        ASSERT_TRUE(ardour.started());

        // Ardour starts its engine, loads the session and opens the plug-in's window.
        std::vector<Helper> helpers;
        for (const auto deadline = Clock::now() + std::chrono::seconds(120);
             helpers.empty() && ardour.running() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            helpers = helpersOf(helperExecutable);
        }
        ASSERT_EQ(helpers.size(), 1u) << "Ardour running: " << ardour.running() << "\n"
                                      << readAll(log);
        const Window parent = helpers[0].parent;
        const auto top = topLevelOf(display, parent);
        ASSERT_TRUE(top.has_value()) << "the helper's parent window is not on the display";
        EXPECT_EQ(top->pid, ardour.pid()) << "the parent is not in a window of Ardour's";
        EXPECT_NE(top->title.find("Tremolo"), std::string::npos)
            << "not in the plug-in's window: " << top->title;

        // The page where Ardour put the view, in Ardour's window, as the screen shows it.
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(display, parent, &attributes));
        EXPECT_EQ(attributes.width, kPageWidth);
        EXPECT_EQ(attributes.height, kPageHeight);
        PixelRect page{0, 0, kPageWidth, kPageHeight};
        Window child = 0;
        XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &page.x, &page.y,
                              &child);
        // Polled until all of it is drawn: the page's script paints the widgets after the
        // background.
        RgbImage screen;
        PageFindings found;
        for (const auto deadline = Clock::now() + std::chrono::seconds(30);
             !found.complete() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (captureWindow(display, DefaultRootWindow(display), screen))
                found = inspectPage(screen, page);
        }
        ASSERT_TRUE(writePng(screen, screenshotPath().string()));
        EXPECT_GT(found.background, 0.5)
            << "the page's background is not drawn at (" << page.x << ", " << page.y << ")";
        EXPECT_GT(found.sliderFill, 0.03) << "no slider fill";
        EXPECT_EQ(found.blackKeys, 15);
        EXPECT_EQ(found.whiteKeys, 21);
        EXPECT_TRUE(trap.take().empty());

        // Ardour dies without closing the view: the helper must not outlive it.
        ardour.kill();
        for (const auto deadline = Clock::now() + std::chrono::seconds(5);
             !helpersOf(helperExecutable).empty() && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(helpersOf(helperExecutable).empty()) << "the web view helper outlived Ardour";
    }
    XCloseDisplay(display);
}

} // namespace
