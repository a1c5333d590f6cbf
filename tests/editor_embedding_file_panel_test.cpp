// The editor's file panel, as a user meets it: the page's file button in a host's window on a
// private X server makes the web view helper show GTK's file chooser, which is answered with
// XTest (through xdotool) as a person would: a path typed, or Escape. The answer reaches the
// button's string channel in the plug-in; a folder button gets a folder's panel.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorWindow.h"
#include "EmbeddedPage.h"
#include "EventLoop.h"
#include "InstalledInstance.h"
#include "PngWriter.h"
#include "ScopedProduct.h"
#include "ToolRun.h"
#include "VST3Host.h"
#include "XCapture.h"
#include "XTestInput.h"
#include "XvfbServer.h"
#include "ZorvaneSavedState.h"

namespace fs = std::filesystem;
using namespace vst3host;

namespace
{

constexpr Rgb kBackground = Rgb::hex(0xFF00FF);
// The limits only keep a panel that never comes from hanging the test; a loaded machine is
// waited for.
constexpr int kPageDeadlineMs = 120000;
constexpr int kWaitMs = 60000;
// The LoopPlayer's file button (bounds 250, 56, 120 x 28) and its caption, the panel's title.
constexpr int kButtonX = 250 + 60;
constexpr int kButtonY = 56 + 14;
constexpr const char* kButtonCaption = "Open a file";

// xdotool, on the test's X server.
int xdotool(const std::string& display, const std::string& arguments)
{
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// One installed product's instance with its editor in a host window.
class ProductEditor
{
public:
    ProductEditor(const std::string& name, const fs::path& source, const std::string& home,
                  EventLoop& loop, const std::string& display)
        : installed(name, source, home, ZORVANE_MODULE), failure(installed.failure),
          productFolder(installed.productFolder())
    {
        if (!failure.empty())
            return;
        instance = &installed.instance();
        EditorWindow::Options options;
        options.display = display;
        options.background = kBackground;
        window = std::make_unique<EditorWindow>(loop, options);
        if (!window->ok())
        {
            failure = window->reason();
            return;
        }
        v::IPlugView* view = instance->controller->createView("editor");
        if (!view || !window->attach(view))
            failure = "the editor did not attach";
        if (view)
            view->release();
    }
    ~ProductEditor()
    {
        if (window)
            window->detach();
        window.reset();
    }

    // The text the plug-in would save for the string channel; nothing when it saves none.
    std::optional<std::string> savedString(const std::string& channel)
    {
        const std::vector<uint8_t> bytes = instance->saveState();
        iplug::IByteChunk chunk;
        chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
        std::string problem;
        for (int params = 0; params <= static_cast<int>(bytes.size() / 8); ++params)
            if (const auto state = zorvane::SavedState::read(chunk, 0, params, problem);
                state && state->hasTail)
            {
                for (const auto& [name, text] : state->strings)
                    if (name == channel)
                        return text;
                return std::nullopt;
            }
        return std::nullopt;
    }

private:
    zorvane_test::InstalledInstance installed;

public:
    std::string failure;
    fs::path productFolder;
    std::unique_ptr<EditorWindow> window;

private:
    Instance* instance = nullptr;
};

class EditorFilePanel : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "runs in the plain build";
#endif
        if (!xServer->ok())
            GTEST_SKIP() << "no X server: " << xServer->reason();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        setenv("DISPLAY", xServer->display().c_str(), 1);
        // GTK's chooser keeps its settings in memory: there is no session bus to keep them.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }

    // Runs the loop until the window shows the page.
    bool waitForPage(EditorWindow& window)
    {
        RgbImage shot;
        return loop.runUntil(
            [&]
            {
                return window.capture(shot) &&
                       fractionOf(shot, shot.bounds(), kBackground, 8) < 0.01 &&
                       meanColour(shot, shot.bounds()) != shot.at(0, 0);
            },
            kPageDeadlineMs);
    }

    // Clicks the file button and runs the loop until the panel titled after it is shown.
    std::optional<Window> openPanel(ProductEditor& editor)
    {
        XTestInput input(*editor.window, loop);
        if (!input.available() || !input.click(kButtonX, kButtonY))
            return std::nullopt;
        std::vector<Window> panels;
        loop.runUntil(
            [&]
            {
                panels = zorvane_test::windowsTitled(editor.window->display(), kButtonCaption);
                return !panels.empty();
            },
            kWaitMs);
        if (panels.empty())
            return std::nullopt;
        return panels.front();
    }

    // Keys to the panel as a user gives them (XTest), once it has the keyboard focus.
    void pressKeys(Window panel, const std::string& keys)
    {
        ASSERT_EQ(xdotool(xServer->display(), "windowfocus --sync " + std::to_string(panel)), 0);
        ASSERT_EQ(xdotool(xServer->display(), "key --clearmodifiers " + keys), 0);
        loop.runFor(300);
    }

    // Types path into the panel's location entry and accepts it, as a user does.
    void answerWithPath(Window panel, const std::string& path)
    {
        pressKeys(panel, "ctrl+l");
        ASSERT_EQ(xdotool(xServer->display(), "type --delay 30 " + zorvane_test::shellQuoted(path)),
                  0);
        loop.runFor(300);
        pressKeys(panel, "Return");
    }

    // Runs the loop until the channel holds text.
    bool waitForString(ProductEditor& editor, const std::string& channel, const std::string& text)
    {
        return loop.runUntil([&] { return editor.savedString(channel) == text; }, kWaitMs);
    }

    static inline std::unique_ptr<XvfbServer> xServer;
    EventLoop loop;
};

TEST_F(EditorFilePanel, TheButtonsPanelIsGtksChooserAndItsAnswerReachesTheChannel)
{
    zorvane_test::ScopedProduct home("LoopPlayer");
    ProductEditor editor("LoopPlayer", fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer",
                         home.home(), loop, xServer->display());
    ASSERT_TRUE(editor.failure.empty()) << editor.failure;
    ASSERT_TRUE(waitForPage(*editor.window));

    const auto panel = openPanel(editor);
    ASSERT_TRUE(panel) << "no file panel titled \"" << kButtonCaption << "\" appeared";
    // What the user sees: GTK's own chooser (the screen: the panel's own pixels are in a
    // visual of its own), kept beside the other editor screenshots.
    RgbImage shot;
    loop.runFor(500);
    if (captureWindow(editor.window->display(), DefaultRootWindow(editor.window->display()), shot))
    {
        const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots";
        fs::create_directories(folder);
        writePng(shot, (folder / "loopplayer-file-panel.png").string());
    }
    const std::string chosen = (editor.productFolder / "samples" / "3-beat.wav").string();
    answerWithPath(*panel, chosen);
    EXPECT_TRUE(waitForString(editor, "userFile", chosen))
        << "the plug-in got " << editor.savedString("userFile").value_or("nothing");
    EXPECT_TRUE(loop.runUntil(
        [&]
        { return zorvane_test::windowsTitled(editor.window->display(), kButtonCaption).empty(); },
        kWaitMs))
        << "the panel stayed open";

    // Escape cancels: the channel gets empty text.
    const auto again = openPanel(editor);
    ASSERT_TRUE(again);
    pressKeys(*again, "Escape");
    EXPECT_TRUE(waitForString(editor, "userFile", ""))
        << "the plug-in got " << editor.savedString("userFile").value_or("nothing");
}

TEST_F(EditorFilePanel, AFolderButtonChoosesAFolder)
{
    zorvane_test::ScopedProduct home("LoopPlayer");
    // The LoopPlayer with its file button asking for a folder.
    const fs::path source = fs::path(home.home()) / "src" / "LoopPlayer";
    fs::create_directories(source.parent_path());
    fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "LoopPlayer", source,
             fs::copy_options::recursive);
    std::string csd = zorvane_test::readText(source / "LoopPlayer.csd");
    const std::string button = "\"type\": \"filebutton\",";
    ASSERT_NE(csd.find(button), std::string::npos);
    csd.insert(csd.find(button) + button.size(), " \"mode\": \"directory\",");
    zorvane_test::writeText(source / "LoopPlayer.csd", csd);

    ProductEditor editor("LoopPlayer", source, home.home(), loop, xServer->display());
    ASSERT_TRUE(editor.failure.empty()) << editor.failure;
    ASSERT_TRUE(waitForPage(*editor.window));
    const auto panel = openPanel(editor);
    ASSERT_TRUE(panel);
    const std::string folder = (editor.productFolder / "samples").string();
    answerWithPath(*panel, folder);
    EXPECT_TRUE(waitForString(editor, "userFile", folder))
        << "the plug-in got " << editor.savedString("userFile").value_or("nothing") << "\n"
        << zorvane_test::readText(editor.productFolder / "LoopPlayer.log");
}

} // namespace
