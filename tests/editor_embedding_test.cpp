// The editor as a Linux host shows it: the installed product's module loaded through VST 3,
// its view attached to an X11 window of a private X server (a plain window, or an XEmbed
// socket), the frame's run loop driving it, audio running on a thread of its own. What the
// page shows is read from the X server, and input is given through XTest, as a user gives it.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "InstalledInstance.h"
#include "PngWriter.h"
#include "ScopedProduct.h"
#include "SpawnedProcess.h"
#include "TopLevelWindows.h"
#include "VST3Host.h"
#include "XTestInput.h"
#include "XvfbServer.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::processesRunning;
using namespace vst3host;

constexpr Rgb kBackground = Rgb::hex(0xFF00FF);
// Bounds for what is bound to happen (a page drawn, a click arriving, a helper ending): they
// only keep a fault from hanging the test, so a loaded machine never reaches them.
constexpr int kPageDeadlineMs = 120000;
constexpr int kWaitMs = 60000;

// Where screenshots are kept for a person to look at.
fs::path screenshotFolder()
{
    // The folder lies in the build tree, and create_directories does nothing when it already
    // exists, so every call can go through here.
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "screenshots";
    fs::create_directories(folder);
    return folder;
}

// A file that is missing or cannot be read gives an empty string, not an error. Callers rely on
// this: they poll a log that may not have been written yet and read /proc entries of processes
// that may have just ended.
std::string readAll(const fs::path& path)
{
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A copy of the Tremolo example in folder, for variants of it.
fs::path tremoloCopy(const fs::path& folder)
{
    const fs::path copy = folder / "Tremolo";
    fs::copy(fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo", copy,
             fs::copy_options::recursive);
    return copy;
}

// Replaces the first occurrence of from and nothing after it. The function returns void because
// ASSERT_NE needs that; when the text is absent the test is marked failed and the file stays as it
// was, but the caller carries on.
void replaceIn(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readAll(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the product is installed from the folder.
    std::ofstream(file, std::ios::trunc) << text;
}

// The process ids whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string stat = readAll(entry.path() / "stat");
        // The stat line reads "pid (name) state parent ...", and the name may itself contain
        // spaces and brackets, so the last ')' is the one that ends it. For "812 (a (b) c) S 640",
        // the text from close + 2 is "S 640", which gives state S and parent 640. An entry with no
        // readable stat has no ')' and is skipped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return children;
}

// A process that has ended but has not been waited for by its parent still has a stat file, so it
// counts as existing until it is reaped.
bool processExists(pid_t pid)
{
    return fs::exists(fs::path("/proc") / std::to_string(pid) / "stat");
}

// The count includes the descriptor the directory iterator itself holds on /proc/self/fd. That one
// is there in every call, so two counts can be compared with each other even though neither is
// exact.
size_t openDescriptorCount()
{
    size_t count = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd", ec))
        ++count;
    return count;
}

// One installed product, loaded and running as a host runs it, audio on its own thread.
class RunningProduct
{
public:
    // Installs the product folder source (default: the example of that name) and runs it.
    RunningProduct(const std::string& name, const zorvane_test::ScopedProduct& home,
                   fs::path source = {})
        : installed(name,
                    source.empty() ? fs::path(ZORVANE_SOURCE_DIR) / "examples" / name : source,
                    home.home(), ZORVANE_MODULE),
          failure(installed.failure), productFolder(installed.productFolder()),
          logFile(productFolder / (name + ".log"))
    {
        if (!ok())
            return;
        instance = &installed.instance();
        instance->controller->setComponentHandler(&handler);
        audio = std::thread([this] { runAudio(); });
    }
    ~RunningProduct()
    {
        stopAudio = true;
        if (audio.joinable())
            audio.join();
        if (instance)
            instance->controller->setComponentHandler(nullptr);
    }
    RunningProduct(const RunningProduct&) = delete;
    RunningProduct& operator=(const RunningProduct&) = delete;

    bool ok() const { return failure.empty(); }
    v::IEditController& controller() { return *instance->controller; }
    fs::path helperPath() const { return installed.helperPath(); }

    // By short title: the widget's channel.
    v::ParamID parameter(const std::string& channel)
    {
        for (v::int32 i = 0; i < controller().getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            controller().getParameterInfo(i, info);
            if (utf8(info.shortTitle) == channel)
                return info.id;
        }
        // A missing channel fails the test without ending it. The 0 returned may also be the id of
        // a real parameter, so later failures in the same test may only follow from this one.
        ADD_FAILURE() << "no parameter " << channel;
        return 0;
    }

    // The values the page sent the host for id, in order.
    std::vector<double> performed(v::ParamID id) const
    {
        // The values are normalised to 0..1 as VST 3 passes them: gain at 1.5 on its 0 to 2 range
        // appears as 0.75. Other recorded calls are left out. A new vector is built on each call,
        // so tests can poll this until it is no longer empty.
        std::vector<double> values;
        for (const auto& call : handler.calls)
            if (call.what == "perform" && call.id == id)
                values.push_back(call.value);
        return values;
    }

private:
    zorvane_test::InstalledInstance installed;

public:
    std::string failure;
    fs::path productFolder;
    fs::path logFile;
    ComponentHandler handler;

private:
    void runAudio()
    {
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.1f));
        std::vector<std::vector<float>> out(2, std::vector<float>(256));
        while (!stopAudio)
        {
            instance->process(in, out, 256);
            // 256 frames at 48000 Hz last 256 / 48000 = 5.33 ms, so sleeping 5.3 ms per block
            // keeps the plug-in close to real time instead of taking up a core.
            std::this_thread::sleep_for(std::chrono::microseconds(5300));
        }
    }

    Instance* instance = nullptr;
    std::thread audio;
    // Written by the test's thread and read by the audio thread, hence atomic.
    std::atomic<bool> stopAudio{false};
};

class EmbeddedEditor : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // Real windows and a web engine per editor take most of a minute; the plain build runs
        // them, the sanitizer variant keeps its time for the in-process code.
        GTEST_SKIP() << "runs in the plain build";
#endif
        if (!xServer->ok())
            GTEST_SKIP() << "no X server: " << xServer->reason();
        // Xlib falls back on DISPLAY when no display is named, and child processes inherit it. The
        // 1 overwrites a value already set, so nothing ends up on the desktop of whoever runs the
        // tests.
        setenv("DISPLAY", xServer->display().c_str(), 1);
    }

    std::unique_ptr<EditorWindow> makeWindow(EditorWindow::Mode mode)
    {
        EditorWindow::Options options;
        options.display = xServer->display();
        options.background = kBackground;
        options.mode = mode;
        auto window = std::make_unique<EditorWindow>(loop, options);
        // A function that returns a value cannot use ASSERT, so a window that could not be made is
        // still returned, with the failure already recorded.
        EXPECT_TRUE(window->ok()) << window->reason();
        return window;
    }

    // Runs the loop until the window shows the page: no background left, several colours.
    bool waitForPage(EditorWindow& window, RgbImage& shot, int timeoutMs = kPageDeadlineMs)
    {
        return loop.runUntil(
            [&]
            {
                // A capture that fails is simply tried again on the next pass of the loop. The
                // last capture stays in shot even when time runs out, so the caller can keep it as
                // a picture of what went wrong.
                if (!window.capture(shot))
                    return false;
                // Two conditions, since covering the background is not enough. An engine that has
                // painted a blank white area leaves no magenta, but its mean colour is white and
                // equals the corner pixel, so it is rejected; a page with several colours has a
                // mean that differs from its corner.
                return fractionOf(shot, shot.bounds(), kBackground, 8) < 0.01 &&
                       meanColour(shot, shot.bounds()) != shot.at(0, 0);
            },
            timeoutMs);
    }

    // Runs the loop until a capture differs from before inside rect.
    bool waitForChange(EditorWindow& window, const RgbImage& before, const PixelRect& rect)
    {
        RgbImage now;
        return loop.runUntil([&] { return window.capture(now) && differ(before, now, rect); },
                             kWaitMs);
    }

    void keep(const RgbImage& shot, const std::string& name)
    {
        const auto path = screenshotFolder() / (name + ".png");
        EXPECT_TRUE(writePng(shot, path.string())) << path;
    }

    static inline std::unique_ptr<XvfbServer> xServer;
    EventLoop loop;
};

TEST_F(EmbeddedEditor, TremoloPageIsDrawnInsideThePlainAndTheXEmbedParentAtTheFormSize)
{
    zorvane_test::ScopedProduct home("Tremolo");
    RunningProduct product("Tremolo", home);
    ASSERT_TRUE(product.ok()) << product.failure;
    // The first helper is held at its start until the view is attached: attaching must come
    // back without anything from the web engine, however long the engine would take. An attach
    // that waited for it would never come back.
    const fs::path held = product.helperPath().string() + ".held";
    const fs::path gate = fs::path(home.home()) / "helper-may-start";
    fs::copy_file(product.helperPath(), held, fs::copy_options::overwrite_existing);
    fs::remove(product.helperPath());
    std::ofstream(product.helperPath())
        << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.02; done\nexec '"
        << held.string() << "' \"$@\"\n";
    fs::permissions(product.helperPath(), fs::perms::owner_all, fs::perm_options::add);

    for (const auto mode : {EditorWindow::Mode::Plain, EditorWindow::Mode::XEmbedSocket})
    {
        const bool plain = mode == EditorWindow::Mode::Plain;
        SCOPED_TRACE(plain ? "plain parent" : "XEmbed socket");
        auto window = makeWindow(mode);
        const auto before = mappedTopLevelWindows(window->display());
        v::IPlugView* view = product.controller().createView("editor");
        ASSERT_NE(view, nullptr);
        v::ViewRect size{};
        ASSERT_EQ(view->getSize(&size), v::kResultOk);
        EXPECT_EQ(size.right - size.left, 540);
        EXPECT_EQ(size.bottom - size.top, 360);
        EXPECT_EQ(view->canResize(), v::kResultFalse);

        ASSERT_TRUE(window->attach(view)) << "attached";
        view->release(); // the window holds its own reference
        if (plain)
            std::ofstream(gate).put('\n'); // attached while the helper was held: let it go

        RgbImage shot;
        const bool drawn = waitForPage(*window, shot);
        if (!drawn)
            keep(shot, plain ? "failed-plain-parent" : "failed-xembed-socket");
        ASSERT_TRUE(drawn) << "the page was never drawn in the parent; helpers running: "
                           << processesRunning(product.helperPath()).size() << "\nlog:\n"
                           << readAll(product.logFile).substr(0, 4000);
        EXPECT_EQ(shot.width, 540);
        EXPECT_EQ(shot.height, 360);
        keep(shot, plain ? "tremolo-plain-parent" : "tremolo-xembed-socket");
        EXPECT_EQ(mappedTopLevelWindows(window->display()), before)
            << "the page opened no window of its own";
        if (!plain)
        {
            EXPECT_TRUE(window->embeddedClientMapped());
        }
        window->detach();
        if (plain) // the held helper is running; the next view starts the real one at once
            fs::copy_file(held, product.helperPath(), fs::copy_options::overwrite_existing);
    }
}

TEST_F(EmbeddedEditor, TheWebViewStartsAtTheFormsSizeBeforeAnyPageSizesIt)
{
    // A page without scripts never reports a size: the view keeps the one it was started at.
    zorvane_test::ScopedProduct home("Tremolo");
    const fs::path source = tremoloCopy(home.home());
    std::ofstream(source / "index.html", std::ios::trunc)
        << "<html><body style=\"margin: 0; background: #00FF00\"></body></html>\n";
    RunningProduct product("Tremolo", home, source);
    ASSERT_TRUE(product.ok()) << product.failure;
    auto window = makeWindow(EditorWindow::Mode::Plain);
    v::IPlugView* view = product.controller().createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(window->attach(view));
    view->release();

    // The view's own window inside the parent, once mapped: 540 x 360, the form's size.
    int width = 0;
    int height = 0;
    const bool mapped = loop.runUntil(
        [&]
        {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(window->display(), window->xid(), &root, &parent, &children, &count))
                return false;
            bool found = false;
            for (unsigned int i = 0; i < count && !found; ++i)
            {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(window->display(), children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                {
                    width = attributes.width;
                    height = attributes.height;
                    found = true;
                }
            }
            if (children)
                XFree(children);
            return found;
        },
        kPageDeadlineMs);
    ASSERT_TRUE(mapped) << "the web view never appeared in the parent";
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 360);
    window->detach();
}

TEST_F(EmbeddedEditor, ClicksAndKeysReachThePageAndHostChangesMoveIt)
{
    zorvane_test::ScopedProduct home("Tremolo");
    RunningProduct product("Tremolo", home);
    ASSERT_TRUE(product.ok()) << product.failure;
    auto window = makeWindow(EditorWindow::Mode::Plain);
    v::IPlugView* view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    view->release();
    RgbImage shot;
    ASSERT_TRUE(waitForPage(*window, shot));
    XTestInput input(*window, loop);
    ASSERT_TRUE(input.available());

    // The Bypass checkbox (bounds 380, 64, 140 x 28).
    const v::ParamID bypass = product.parameter("bypass");
    ASSERT_TRUE(input.click(380 + 20, 64 + 14));
    EXPECT_TRUE(loop.runUntil([&] { return !product.performed(bypass).empty(); }, kWaitMs))
        << "the click did not reach the host parameter";
    if (!product.performed(bypass).empty())
    {
        EXPECT_EQ(product.performed(bypass).back(), 1.0);
    }

    // Keyboard focus: the gain slider (bounds 20, 56, 320 x 44, its track along the bottom),
    // clicked three quarters along (1.5 of 0..2), then moved with keys.
    const v::ParamID gain = product.parameter("gain");
    ASSERT_TRUE(input.click(20 + 240, 56 + 32));
    ASSERT_TRUE(loop.runUntil([&] { return !product.performed(gain).empty(); }, kWaitMs));
    const double clicked = product.performed(gain).back();
    ASSERT_TRUE(input.pressKey(XK_Right));
    ASSERT_TRUE(input.pressKey(XK_Right));
    EXPECT_TRUE(loop.runUntil([&] { return product.performed(gain).back() > clicked; }, kWaitMs))
        << "arrow keys did not reach the focused slider";

    // The host moves the slider: the page redraws it.
    const PixelRect slider{20, 56, 320, 44};
    window->capture(shot);
    product.controller().setParamNormalized(gain, 0.05);
    EXPECT_TRUE(waitForChange(*window, shot, slider)) << "the page did not follow the host";
    window->capture(shot);
    keep(shot, "tremolo-after-input");
    window->detach();
}

TEST_F(EmbeddedEditor, TwoInstancesSideBySideAndLoopPlayer)
{
    zorvane_test::ScopedProduct home("Tremolo");
    RunningProduct tremolo("Tremolo", home);
    RunningProduct loopPlayer("LoopPlayer", home);
    ASSERT_TRUE(tremolo.ok()) << tremolo.failure;
    ASSERT_TRUE(loopPlayer.ok()) << loopPlayer.failure;
    auto first = makeWindow(EditorWindow::Mode::Plain);
    auto second = makeWindow(EditorWindow::Mode::XEmbedSocket);
    XMoveWindow(second->display(), second->xid(), 600, 0); // side by side, not stacked
    // Makes the server carry out the move before the views are attached.
    XSync(second->display(), False);
    v::IPlugView* firstView = tremolo.controller().createView("editor");
    v::IPlugView* secondView = loopPlayer.controller().createView("editor");
    // Both views are attached before either page is waited for, so the two editors load at the
    // same time.
    ASSERT_TRUE(first->attach(firstView));
    ASSERT_TRUE(second->attach(secondView));
    firstView->release();
    secondView->release();

    RgbImage firstShot, secondShot;
    EXPECT_TRUE(waitForPage(*first, firstShot));
    EXPECT_TRUE(waitForPage(*second, secondShot));
    EXPECT_EQ(secondShot.width, 600);
    EXPECT_EQ(secondShot.height, 380);
    keep(secondShot, "loopplayer");
    first->detach();
    second->detach();
}

TEST_F(EmbeddedEditor, OpenAndCloseCyclesLeaveNothingBehindAndAKilledHelperIsSurvived)
{
    zorvane_test::ScopedProduct home("Tremolo");
    RunningProduct product("Tremolo", home);
    ASSERT_TRUE(product.ok()) << product.failure;
    auto window = makeWindow(EditorWindow::Mode::Plain);
    const auto topLevels = mappedTopLevelWindows(window->display());
    size_t descriptors = 0;

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        // Alternately a new view, and the same view attached again after removed.
        v::IPlugView* view = product.controller().createView("editor");
        ASSERT_TRUE(window->attach(view)) << "cycle " << cycle;
        if (cycle % 5 == 0)
        {
            RgbImage shot;
            EXPECT_TRUE(waitForPage(*window, shot)) << "cycle " << cycle;
        }
        else
            loop.runFor(150);
        window->detach();
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(window->xid()), "X11EmbedWindowID"),
                  v::kResultOk);
        loop.runFor(50);
        ASSERT_EQ(view->removed(), v::kResultOk);
        view->release();
        if (cycle == 0)
        {
            // The first helper's end, however long it takes, closes what was only its; the
            // file server ends with every editor and starts again with the next.
            EXPECT_TRUE(loop.runUntil(
                [&] { return processesRunning(product.helperPath()).empty(); }, kWaitMs));
            loop.runFor(300);
            descriptors = openDescriptorCount();
        }
    }
    EXPECT_TRUE(
        loop.runUntil([&] { return processesRunning(product.helperPath()).empty(); }, kWaitMs))
        << "a helper outlived its editor";
    loop.runFor(200);
    EXPECT_EQ(mappedTopLevelWindows(window->display()), topLevels);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "descriptors left open";

    // A helper killed under the open editor: the host goes on, the log says so, and opening
    // the editor again brings the page back.
    v::IPlugView* view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    RgbImage shot;
    ASSERT_TRUE(waitForPage(*window, shot));
    const auto helpers = processesRunning(product.helperPath());
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers.front(), SIGKILL);
    EXPECT_TRUE(loop.runUntil(
        [&]
        { return readAll(product.logFile).find("web view helper has gone") != std::string::npos; },
        kWaitMs))
        << readAll(product.logFile);
    window->detach();
    view->release();
    view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    EXPECT_TRUE(waitForPage(*window, shot)) << "the page came back";
    window->detach();
    view->release();
}

TEST_F(EmbeddedEditor, PageSizeAndContentScaleReachTheHostThroughTheFrame)
{
    zorvane_test::ScopedProduct home("Tremolo");
    // A second form after the widgets: once the page has loaded the editor takes its size.
    const fs::path source = tremoloCopy(home.home());
    // The closing tag is part of the searched text so that the end of the widget list is the place
    // that matches. The replacement adds a comma and the second form before the same ending, which
    // keeps the list valid JSON.
    replaceIn(source / "Tremolo.csd", "\n]\n</Zorvane>",
              ",\n{\"type\": \"form\", \"size\": {\"width\": 500, \"height\": 320}}\n]\n"
              "</Zorvane>");
    RunningProduct product("Tremolo", home, source);
    ASSERT_TRUE(product.ok()) << product.failure;
    auto window = makeWindow(EditorWindow::Mode::Plain);
    v::IPlugView* view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    // The editor opens at the first form's width of 540, so 500 can only come from the second
    // form.
    EXPECT_TRUE(loop.runUntil([&] { return window->width() == 500; }, kPageDeadlineMs))
        << "the page's size never reached the host";
    ASSERT_FALSE(window->resizeRequests().empty());
    EXPECT_EQ(window->resizeRequests().back().right, 500);
    EXPECT_EQ(window->resizeRequests().back().bottom, 320);
    RgbImage shot;
    EXPECT_TRUE(waitForPage(*window, shot));

    // HiDPI: the host scales the content; the view asks for twice the pixels and fills them.
    v::IPlugViewContentScaleSupport* scaling = nullptr;
    // A successful queryInterface adds a reference, which the release() after the scale call gives
    // back.
    ASSERT_EQ(view->queryInterface(v::IPlugViewContentScaleSupport::iid.bytes,
                                   reinterpret_cast<void**>(&scaling)),
              v::kResultOk);
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), v::kResultTrue);
    scaling->release();
    // 500 x 320 at a factor of 2 is 1000 x 640. The loop is not run in between, so the resize has
    // to reach the window within the setContentScaleFactor call itself.
    EXPECT_EQ(window->width(), 1000);
    EXPECT_EQ(window->height(), 640);
    EXPECT_TRUE(waitForPage(*window, shot));
    EXPECT_EQ(shot.width, 1000);
    keep(shot, "tremolo-scale-2");
    window->detach();
    view->release();
}

TEST_F(EmbeddedEditor, RendererThatStopsAnsweringIsGivenUpAndReopeningBringsThePageBack)
{
    zorvane_test::ScopedProduct home("Tremolo");
    // The page's script busies the renderer for a minute when the file "hang" exists.
    const fs::path source = tremoloCopy(home.home());
    replaceIn(source / "index.html", "</body>",
              "<script>fetch('hang').then((r) => { if (!r.ok) return;"
              " const end = Date.now() + 300000; while (Date.now() < end) {} });</script>\n"
              "</body>");
    std::ofstream(source / "hang") << "yes";
    RunningProduct product("Tremolo", home, source);
    ASSERT_TRUE(product.ok()) << product.failure;
    auto window = makeWindow(EditorWindow::Mode::Plain);
    v::IPlugView* view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    std::vector<pid_t> helpers;
    ASSERT_TRUE(loop.runUntil(
        [&]
        {
            helpers = processesRunning(product.helperPath());
            return !helpers.empty() && !childrenOf(helpers.front()).empty();
        },
        kPageDeadlineMs));
    const std::vector<pid_t> engine = childrenOf(helpers.front());

    EXPECT_TRUE(loop.runUntil(
        [&] { return readAll(product.logFile).find("has not responded") != std::string::npos; },
        kWaitMs))
        << readAll(product.logFile);
    EXPECT_TRUE(loop.runUntil(
        [&]
        {
            return std::none_of(engine.begin(), engine.end(), processExists) &&
                   !processExists(helpers.front());
        },
        kWaitMs))
        << "the helper and the web engine's processes were ended";

    window->detach();
    view->release();
    ASSERT_TRUE(fs::remove(product.productFolder / "hang")) << product.productFolder;
    view = product.controller().createView("editor");
    ASSERT_TRUE(window->attach(view));
    RgbImage shot;
    EXPECT_TRUE(waitForPage(*window, shot)) << "the page came back";
    window->detach();
    view->release();
}

} // namespace
