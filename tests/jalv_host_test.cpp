// jalv, the LV2 reference host, on a private X server and JACK's dummy back end. jalv.gtk3
// embeds the product's editor in its window (it shows a plug-in's own UI instead of its
// generic controls, never beside them): the page is read back from the X server, a preset
// chosen from jalv's Presets menu moves the page's slider, a click on the page changes the
// port value jalv saves with its state (File > Save), and that state loaded back (-l) shows
// on the page again. Console jalv runs a product whose CSD does not compile: silent, with the
// reason in the product's log, and jalv still answers and quits normally, where the example as
// installed passes a click track at the gain jalv's console sets. Skips when jalv, JACK or
// Xvfb is missing.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "ArdourTools.h"
#include "EmbeddedPage.h"
#include "LV2Hosts.h"
#include "PngWriter.h"
#include "SpawnedProcess.h"
#include "ToolRun.h"
#include "XCapture.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;
using namespace zorvane_test;
using namespace vst3host;
using Clock = std::chrono::steady_clock;

namespace
{

std::string readAll(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

fs::path screenshotPath(const std::string& name)
{
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots";
    fs::create_directories(folder);
    return folder / (name + ".png");
}

// The value a saved state or preset gives the port symbol (NAN when it has none).
double savedPortValue(const std::string& turtle, const std::string& symbol)
{
    const std::regex pattern("lv2:symbol \"" + symbol + "\" ;\\s*pset:value ([-0-9.eE+]+)");
    std::smatch match;
    if (!std::regex_search(turtle, match, pattern))
        return NAN;
    return std::stod(match[1].str());
}

// A user preset of Tremolo's in its own bundle: the gain at 0.25.
void writeQuietPreset(const fs::path& lv2Path)
{
    const fs::path bundle = lv2Path / "zorvane-test-presets.lv2";
    writeText(bundle / "manifest.ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                       "<urn:zorvane:test:quiet> a pset:Preset ;\n"
                                       "    lv2:appliesTo <" +
                                           tremoloUri() + "> ;\n    rdfs:seeAlso <quiet.ttl> .\n");
    writeText(bundle / "quiet.ttl",
              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
              "<urn:zorvane:test:quiet> a pset:Preset ;\n"
              "    lv2:appliesTo <" +
                  tremoloUri() +
                  "> ;\n    rdfs:label \"Quiet\" ;\n"
                  "    lv2:port [ lv2:symbol \"gain\" ; pset:value 0.25 ] .\n");
}

// A menu GTK has popped up: a mapped override-redirect window of the root's.
struct Popup
{
    Window window = 0;
    PixelRect rect;
};

// A GTK menu item's height in the default theme: a click half of it above a menu's bottom
// edge hits its last item.
constexpr int kMenuItemHeight = 25;
// Where the menu bar's first item, File, lies from the window's left edge.
constexpr int kFileMenuX = 16;

// Waits for a popup other than except to be shown, and to keep its size for a moment (a
// menu is mapped, then sized to its items).
std::optional<Popup> waitForPopup(Display* display, std::optional<Window> except)
{
    std::optional<Popup> seen;
    for (const auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Popup> now;
        if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children,
                       &count))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes attributes{};
                if (children[i] != except.value_or(0) &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable && attributes.override_redirect &&
                    attributes.height > kMenuItemHeight)
                    now = Popup{children[i],
                                {attributes.x, attributes.y, attributes.width, attributes.height}};
            }
            if (children)
                XFree(children);
        }
        if (now && seen && now->window == seen->window && now->rect.height == seen->rect.height)
            return now;
        seen = now;
    }
    return std::nullopt;
}

class JalvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // jalv is not instrumented: it cannot load an instrumented module. The plain build
        // runs these tests.
        GTEST_SKIP() << "an address-sanitizer module cannot be loaded into jalv";
#endif
        if (!programInstalled("jalv") || !programInstalled("jalv.gtk3"))
            GTEST_SKIP() << "jalv is not installed (Debian package jalv)";
        if (!programInstalled("jackd") || !programInstalled("jack_rec"))
            GTEST_SKIP() << "JACK is not installed (Debian package jackd2)";
        jack = std::make_unique<JackServer>(folder.path());
        ASSERT_TRUE(jack->ok()) << jack->reason();
    }
    void TearDown() override
    {
        jack.reset();
    }

    fs::path home() const
    {
        return folder.path() / "home";
    }
    fs::path lv2Path() const
    {
        return home() / ".lv2";
    }

    std::map<std::string, std::string> hostEnvironment(const std::string& display = "") const
    {
        auto environment = jack->clientEnvironment();
        environment["HOME"] = home().string();
        environment["LV2_PATH"] = lv2Path().string();
        // GTK's settings in memory: no desktop settings service to reach.
        environment["GSETTINGS_BACKEND"] = "memory";
        if (!display.empty())
            environment["DISPLAY"] = display;
        return environment;
    }

    std::unique_ptr<SpawnedProcess> startJalv(std::vector<std::string> args,
                                              const std::string& display, const std::string& log,
                                              bool inputPipe = false)
    {
        SpawnedProcess::Options options;
        options.args = std::move(args);
        options.environment = hostEnvironment(display);
        options.log = folder.path() / log;
        options.workingDirectory = folder.path();
        options.inputPipe = inputPipe;
        return std::make_unique<SpawnedProcess>(options);
    }

    TemporaryFolder folder;
    std::unique_ptr<JackServer> jack;
};

// What the screen shows of the page while jalv runs, polled until done(page) or timeout.
struct PageOnScreen
{
    Display* display = nullptr;
    PixelRect page;
    RgbImage screen;

    template <class Done> bool waitFor(Done done, std::chrono::seconds timeout)
    {
        for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;)
        {
            if (captureWindow(display, DefaultRootWindow(display), screen) && done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    double gain() const { return tremoloGainPosition(screen, page) * 2.0; }
};

TEST_F(JalvTest, ShowsThePageFollowsAPresetAndSavesWhatAClickSet)
{
    if (!XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_EQ(installForHome(home(), fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo",
                             "Tremolo", ZORVANE_MODULE),
              "");
    writeQuietPreset(lv2Path());
    const fs::path helper = lv2Path() / "Tremolo.lv2" / "zorvane-webview";

    XvfbServer xvfb(1280, 800);
    ASSERT_TRUE(xvfb.ok()) << xvfb.reason();
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    {
        auto jalv = startJalv({"/usr/bin/jalv.gtk3", tremoloUri()}, xvfb.display(), "jalv.log");
        ASSERT_TRUE(jalv->started());

        // jalv instantiates the UI, which starts the helper with the window it embeds into.
        std::vector<EmbeddedHelper> helpers;
        for (const auto deadline = Clock::now() + std::chrono::seconds(60);
             helpers.empty() && jalv->running() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            helpers = helpersOf(helper);
        }
        ASSERT_EQ(helpers.size(), 1u) << "jalv running: " << jalv->running() << "\n"
                                      << jalv->output();
        // jalv titles and lays out its window after the UI is made: on a loaded machine the
        // helper may already run in a window still titled "jalv.gtk3", not yet in place.
        auto top = topLevelOf(display, helpers[0].parent);
        auto rect = screenRectOf(display, helpers[0].parent);
        for (const auto deadline = Clock::now() + std::chrono::seconds(60);
             Clock::now() < deadline &&
             !(top && top->title.find("Tremolo") != std::string::npos && rect &&
               rect->width == kTremoloPageWidth && rect->height == kTremoloPageHeight);)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            top = topLevelOf(display, helpers[0].parent);
            rect = screenRectOf(display, helpers[0].parent);
        }
        ASSERT_TRUE(top.has_value()) << "the helper's parent window is not on the display";
        EXPECT_NE(top->title.find("Tremolo"), std::string::npos) << top->title;
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(rect->width, kTremoloPageWidth);
        EXPECT_EQ(rect->height, kTremoloPageHeight);

        PageOnScreen page{display, *rect, {}};
        const bool drawn =
            page.waitFor([&] { return inspectTremoloPage(page.screen, page.page).complete(); },
                         std::chrono::seconds(60));
        ASSERT_TRUE(writePng(page.screen, screenshotPath("jalv-tremolo-editor").string()));
        ASSERT_TRUE(drawn) << "the page is not drawn in jalv's window\n" << jalv->output();
        EXPECT_NEAR(page.gain(), 1.0, 0.1) << "the default gain";

        // Presets > Quiet. A click opens the menu bar's first menu, File, Right the second,
        // Presets, each waited for as it opens. The presets follow jalv's own two items, the
        // product's own among them in an order jalv does not fix: they are clicked from the
        // last up until the page shows Quiet's gain.
        const auto window = screenRectOf(display, top->window);
        ASSERT_TRUE(window.has_value());
        const std::string bundleTurtle = readAll(lv2Path() / "Tremolo.lv2" / "Tremolo.ttl") +
                                         readAll(lv2Path() / "Tremolo.lv2" / "manifest.ttl");
        std::set<std::string> presets = {"urn:zorvane:test:quiet"};
        const std::regex presetPattern("<([^>]+)>\\s+a pset:Preset");
        for (std::sregex_iterator match(bundleTurtle.begin(), bundleTurtle.end(), presetPattern);
             match != std::sregex_iterator(); ++match)
            presets.insert((*match)[1].str());
        bool preset = false;
        for (int item = 0; item < static_cast<int>(presets.size()) && !preset; ++item)
        {
            clickAt(display, window->x + kFileMenuX, (window->y + rect->y) / 2);
            const auto fileMenu = waitForPopup(display, std::nullopt);
            ASSERT_TRUE(fileMenu.has_value()) << "a click on the menu bar opened no menu";
            pressKeys(display, {XK_Right}); // the open menu has the keyboard
            const auto presetsMenu = waitForPopup(display, fileMenu->window);
            ASSERT_TRUE(presetsMenu.has_value()) << "no Presets menu";
            clickAt(display, presetsMenu->rect.x + presetsMenu->rect.width / 2,
                    presetsMenu->rect.y + presetsMenu->rect.height - kMenuItemHeight / 2 -
                        item * kMenuItemHeight);
            preset = page.waitFor([&] { return std::abs(page.gain() - 0.25) < 0.1; },
                                  std::chrono::seconds(15));
        }
        if (!preset)
            writePng(page.screen, screenshotPath("jalv-tremolo-preset").string());
        EXPECT_TRUE(preset) << "the page shows the gain at " << page.gain() << " after the preset";

        // Three quarters along the slider: 1.5.
        clickAt(display, rect->x + kTremoloGainTrackLeft + kTremoloGainTrackWidth * 3 / 4,
                rect->y + kTremoloGainTrackRow);
        EXPECT_TRUE(page.waitFor([&] { return std::abs(page.gain() - 1.5) < 0.1; },
                                 std::chrono::seconds(20)))
            << "the page shows the gain at " << page.gain() << " after the click";
        ASSERT_TRUE(writePng(page.screen, screenshotPath("jalv-tremolo-clicked").string()));

        // File > Save: a click on the menu bar's first item (the page has the keyboard now),
        // its first item; a file chooser in jalv's folder, the state into "saved".
        clickAt(display, window->x + kFileMenuX, (window->y + rect->y) / 2);
        ASSERT_TRUE(waitForPopup(display, std::nullopt).has_value()) << "no File menu";
        pressKeys(display, {XK_Down});
        pressKeys(display, {XK_Return});
        std::vector<Window> dialogs;
        for (const auto deadline = Clock::now() + std::chrono::seconds(20);
             dialogs.empty() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            dialogs = windowsTitled(display, "Save State");
        }
        ASSERT_FALSE(dialogs.empty()) << "jalv opened no Save State dialog";
        // The chooser takes the name once it has drawn itself with the name entry focused.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        focusWindow(display, dialogs[0]);
        typeText(display, "saved");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pressKeys(display, {XK_Return});
        const fs::path state = folder.path() / "saved" / "state.ttl";
        for (const auto deadline = Clock::now() + std::chrono::seconds(20);
             !fs::exists(state) && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!fs::exists(state) && captureWindow(display, DefaultRootWindow(display), page.screen))
            writePng(page.screen, screenshotPath("jalv-save-state").string());
        ASSERT_TRUE(fs::exists(state)) << "jalv saved no state\n" << jalv->output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // written in full
        const std::string saved = readAll(state);
        EXPECT_NEAR(savedPortValue(saved, "gain"), 1.5, 0.02) << saved;
        EXPECT_NE(saved.find(tremoloUri() + "#state"), std::string::npos)
            << "no state of the plug-in's own\n"
            << saved;

        // Closed as a user closes it: jalv ends, and with it the helper.
        jalv->signal(SIGTERM);
        EXPECT_TRUE(jalv->waitForExit(std::chrono::seconds(30))) << jalv->output();
        for (const auto deadline = Clock::now() + std::chrono::seconds(10);
             !helpersOf(helper).empty() && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(helpersOf(helper).empty()) << "the web view helper outlived jalv";
    }
    {
        // The saved state loaded back: the page shows the clicked gain.
        auto jalv = startJalv(
            {"/usr/bin/jalv.gtk3", "-l", (folder.path() / "saved").string(), tremoloUri()},
            xvfb.display(), "jalv-load.log");
        ASSERT_TRUE(jalv->started());
        std::vector<EmbeddedHelper> helpers;
        for (const auto deadline = Clock::now() + std::chrono::seconds(60);
             helpers.empty() && jalv->running() && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            helpers = helpersOf(helper);
        }
        ASSERT_EQ(helpers.size(), 1u) << jalv->output();
        const auto rect = screenRectOf(display, helpers[0].parent);
        ASSERT_TRUE(rect.has_value());
        PageOnScreen page{display, *rect, {}};
        EXPECT_TRUE(page.waitFor(
            [&]
            {
                return inspectTremoloPage(page.screen, page.page).complete() &&
                       std::abs(page.gain() - 1.5) < 0.1;
            },
            std::chrono::seconds(60)))
            << "the page shows the gain at " << page.gain() << " after loading the state\n"
            << jalv->output();
        ASSERT_TRUE(writePng(page.screen, screenshotPath("jalv-tremolo-loaded").string()));
    }
    XCloseDisplay(display);
}

TEST_F(JalvTest, AProductWhoseCsdDoesNotCompileIsSilentAndJalvCarriesOn)
{
    ASSERT_EQ(installForHome(home(), fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo",
                             "Tremolo", ZORVANE_MODULE),
              "");
    // A click track for the plug-in's inputs.
    SpawnedProcess::Options metroOptions;
    metroOptions.args = {
        "/usr/bin/jack_metro", "-n", "metro", "-b", "240", "-f", "880", "-A", "0.5"};
    metroOptions.environment = jack->clientEnvironment();
    metroOptions.log = folder.path() / "metro.log";
    SpawnedProcess metro(metroOptions);
    ASSERT_TRUE(metro.started());
    ASSERT_TRUE(jack->waitForPort("metro:", 20)) << metro.output();
    const std::string click = jack->ports("metro:").front();

    const fs::path csd = home() / "Library" / "ZorvaneAudio" / "Tremolo" / "Tremolo.csd";
    const fs::path log = home() / "Library" / "ZorvaneAudio" / "Tremolo" / "Tremolo.log";
    const std::string working = readAll(csd);
    for (const bool broken : {false, true})
    {
        SCOPED_TRACE(broken ? "a CSD that does not compile" : "the example as installed");
        if (broken)
        {
            std::string text = working;
            const std::string line = "kGain   port kGain, 0.02, 1";
            ASSERT_NE(text.find(line), std::string::npos);
            text.replace(text.find(line), line.size(), "kGain   nosuchopcode kGain");
            writeText(csd, text);
        }
        const std::string client = broken ? "zvbroken" : "zvworking";
        // Line-buffered: jalv prints its console's answers with stdio. No tremolo: the level
        // follows the gain alone.
        auto jalv = startJalv({"/usr/bin/stdbuf", "-oL", "/usr/bin/jalv", "-c", "depth=0", "-n",
                               client, "-x", tremoloUri()},
                              "", client + ".log", true);
        ASSERT_TRUE(jalv->started());
        ASSERT_TRUE(jack->waitForPort(client + ":out_2", 60)) << "jalv registered no ports\n"
                                                              << jalv->output();
        ASSERT_TRUE(jack->connect(click, client + ":in_1"));
        ASSERT_TRUE(jack->connect(click, client + ":in_2"));
        const fs::path recorded = folder.path() / (client + ".wav");
        ASSERT_TRUE(jack->record({client + ":out_1", client + ":out_2"}, 2.0, recorded));
        const auto audio = readAudio(recorded);
        ASSERT_TRUE(audio.has_value());
        ASSERT_GT(audio->frames(), 0u);
        if (broken)
        {
            EXPECT_EQ(audio->peak(), 0.0) << "the broken product is not silent";
            EXPECT_NE(readAll(log).find("nosuchopcode"), std::string::npos) << readAll(log);
        }
        else
        {
            EXPECT_GT(audio->peak(), 0.05) << "the click did not come through";
            // A control moved from jalv's console while it runs.
            ASSERT_TRUE(jalv->write("set gain 0.5\n"));
            ASSERT_TRUE(jalv->waitForOutput("gain = 0.5", std::chrono::seconds(20)))
                << jalv->output();
            const fs::path halved = folder.path() / (client + "-halved.wav");
            ASSERT_TRUE(jack->record({client + ":out_1", client + ":out_2"}, 2.0, halved));
            const auto quieter = readAudio(halved);
            ASSERT_TRUE(quieter.has_value());
            EXPECT_NEAR(quieter->peak(), audio->peak() / 2, audio->peak() * 0.05);
        }

        // jalv still answers its console, then quits at the end of its input.
        ASSERT_TRUE(jalv->write("controls\n"));
        EXPECT_TRUE(jalv->waitForOutput("gain = ", std::chrono::seconds(20))) << jalv->output();
        jalv->closeInput();
        ASSERT_TRUE(jalv->waitForExit(std::chrono::seconds(30))) << "jalv did not quit\n"
                                                                 << jalv->output();
        ASSERT_TRUE(jalv->status().has_value());
        EXPECT_GE(*jalv->status(), 0) << "jalv ended by a signal\n" << jalv->output();
    }
}

} // namespace
