// The Chromium backend against a real headless browser, with pages from our own file server.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "IWebView.h"
#include "ZorvaneServer.h"
#include "webview/ChromiumWebViewBackend.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{

// Posts the x message from the load handler, which openAndLoad waits for as a sign that the page
// can reach the plug-in. At 4000px the body is far taller than the 480px view, so there is
// something to scroll.
constexpr const char* kIndexPage = R"(<!doctype html>
<html><head><title>editor</title></head>
<body style="height: 4000px">
<script>
window.addEventListener('load', function () { IPlugSendMsg({command: "x", obj: "{}"}); });
</script>
</body></html>
)";

// Records what the backend reports, callbacks as counts and messages as raw JSON text in arrival
// order, so tests can look back at them or search from an index.
class Page : public iplug::IWebView
{
public:
    void OnWebViewReady() override { ++readyCount; }
    void OnWebContentLoaded() override { ++loadedCount; }
    void OnMessageFromWebView(const char* jsonText) override { messages.emplace_back(jsonText); }

    // The first message, from the start on, whose "command" is command (null when none).
    json findMessage(const std::string& command, size_t from = 0) const
    {
        for (size_t i = from; i < messages.size(); ++i)
        {
            // With exceptions turned off, malformed text gives a discarded value, which is not an
            // object and is skipped just like a plain string message.
            auto message = json::parse(messages[i], nullptr, false);
            if (message.is_object() && message.value("command", "") == command)
                return message;
        }
        return nullptr;
    }
    iplug::ChromiumWebViewBackend* backend()
    {
        return dynamic_cast<iplug::ChromiumWebViewBackend*>(GetWebViewBackend());
    }

    int readyCount = 0;
    int loadedCount = 0;
    std::vector<std::string> messages;
};

// Delivers the browser's events until done() holds or the deadline passes.
bool pollUntil(Page& page, const std::function<bool()>& done,
               std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first poll, so one that already holds returns at once
    // without delivering further events.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        page.PollWebView();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

iplug::ChromiumSettings headlessSettings()
{
    iplug::ChromiumSettings settings;
    settings.headless = true;
    return settings;
}

class ChromiumWebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep test runs side by side from sharing a folder.
        directory = fs::temp_directory_path() /
                    ("zorvane_chromium_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
        // The temporary stream is closed at the end of this statement, so the page is written out
        // before the server starts.
        std::ofstream(directory / "index.html") << kIndexPage;
        server.start(directory.string());
        ASSERT_GT(server.getPort(), 0);
        url = "http://127.0.0.1:" + std::to_string(server.getPort()) + "/index.html";
        iplug::IWebView::SetBackendFactory(
            iplug::ChromiumWebViewBackend::Factory(headlessSettings()));
    }
    // gtest runs this after a failed SetUp too, so the factory is reset and the folder removed in
    // either case. A test's Page is a local and is gone by then.
    void TearDown() override
    {
        iplug::IWebView::SetBackendFactory(nullptr);
        fs::remove_all(directory);
    }

    // Opens the view, loads the index page and waits for its load message.
    void openAndLoad(Page& page)
    {
        page.OpenWebView(nullptr, 0, 0, 640, 480);
        ASSERT_TRUE(page.HasWebView());
        ASSERT_NE(page.backend(), nullptr);
        page.LoadURL(url.c_str());
        // The load callback and the page's own message are separate events, so both are awaited;
        // tests can then rely on loadedCount and on messages not being empty.
        ASSERT_TRUE(pollUntil(page, [&] { return page.loadedCount > 0; }));
        ASSERT_TRUE(pollUntil(page, [&] { return !page.findMessage("x").is_null(); }));
    }

    // Evaluates script, which posts {command: reply, ...}, and returns that message.
    json evaluateForReply(Page& page, const std::string& script, const std::string& reply)
    {
        // Taken before the script runs, so an older reply of the same name is not mistaken for the
        // new one; the size and overflow queries are repeated within one test.
        const size_t from = page.messages.size();
        page.EvaluateJavaScript(script.c_str());
        // The outcome is not checked here: after a timeout the search below finds nothing and
        // returns null, which the caller's comparison rejects.
        pollUntil(page, [&] { return !page.findMessage(reply, from).is_null(); });
        return page.findMessage(reply, from);
    }

    fs::path directory;
    ZorvaneServer server;
    std::string url;
};

TEST_F(ChromiumWebViewTest, PageLoadsAndItsMessagesArriveAsJsonText)
{
    Page page;
    openAndLoad(page);
    EXPECT_EQ(page.readyCount, 1);
    EXPECT_EQ(page.loadedCount, 1);
    EXPECT_FALSE(page.IsLoading());
    ASSERT_FALSE(page.messages.empty());
    EXPECT_EQ(json::parse(page.messages.front()), json({{"command", "x"}, {"obj", "{}"}}));

    // A script of the plug-in runs in the page and its answer comes back.
    auto answer = evaluateForReply(
        page, "IPlugSendMsg({command: 'answer', value: 6 * 7, title: document.title})", "answer");
    EXPECT_EQ(answer, json({{"command", "answer"}, {"value", 42}, {"title", "editor"}}));

    // The WebKit-style handler is there too; a posted string arrives as its JSON text.
    const size_t from = page.messages.size();
    page.EvaluateJavaScript("window.webkit.messageHandlers.callback.postMessage('plain')");
    ASSERT_TRUE(pollUntil(page, [&] { return page.messages.size() > from; }));
    EXPECT_EQ(page.messages[from], "\"plain\"");
}

TEST_F(ChromiumWebViewTest, ScriptsWhileLoadingAreDropped)
{
    Page page;
    openAndLoad(page);

    // Reload: until the new page has loaded, scripts would reach the old one, which has the
    // bridge too, so a delivered script would be seen.
    page.LoadURL(url.c_str());
    ASSERT_TRUE(page.IsLoading());
    page.EvaluateJavaScript("IPlugSendMsg({command: 'early'})");
    ASSERT_TRUE(pollUntil(page, [&] { return page.loadedCount == 2; }));

    // Waiting for a later script's reply gives the early one time to show up, had it been
    // delivered, before its absence is checked.
    auto late = evaluateForReply(page, "IPlugSendMsg({command: 'late'})", "late");
    EXPECT_FALSE(late.is_null());
    EXPECT_TRUE(page.findMessage("early").is_null());
}

TEST_F(ChromiumWebViewTest, BoundsAndScrollingReachThePage)
{
    Page page;
    openAndLoad(page);
    EXPECT_EQ(evaluateForReply(
                  page, "IPlugSendMsg({command: 'size', w: innerWidth, h: innerHeight})", "size"),
              json({{"command", "size"}, {"w", 640}, {"h", 480}}));

    page.SetWebViewBounds(0, 0, 300, 200);
    EXPECT_EQ(evaluateForReply(
                  page, "IPlugSendMsg({command: 'size', w: innerWidth, h: innerHeight})", "size"),
              json({{"command", "size"}, {"w", 300}, {"h", 200}}));

    const std::string overflow =
        "IPlugSendMsg({command: 'overflow', value: getComputedStyle(document.body).overflowY})";
    // The page sets no overflow of its own, so the computed style starts as visible, and turning
    // scrolling off must show as hidden.
    EXPECT_EQ(evaluateForReply(page, overflow, "overflow").value("value", ""), "visible");
    page.EnableScroll(false);
    EXPECT_EQ(evaluateForReply(page, overflow, "overflow").value("value", ""), "hidden");

    // It stays off for the next page.
    page.LoadURL(url.c_str());
    ASSERT_TRUE(pollUntil(page, [&] { return page.loadedCount == 2; }));
    EXPECT_EQ(evaluateForReply(page, overflow, "overflow").value("value", ""), "hidden");

    page.EnableScroll(true);
    EXPECT_EQ(evaluateForReply(page, overflow, "overflow").value("value", ""), "visible");
}

TEST_F(ChromiumWebViewTest, ClosingTheViewEndsTheBrowserAndRemovesItsProfile)
{
    Page page;
    openAndLoad(page);
    // Both are read while the view is open, since closing it is expected to take the browser and
    // its profile away.
    const pid_t pid = page.backend()->GetBrowserProcessId();
    const std::string profile = page.backend()->GetProfileDirectory();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(fs::is_directory(profile));

    page.CloseWebView();
    EXPECT_FALSE(page.HasWebView());
    // Reaped, not merely signalled.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 only asks whether the process exists, and a child that ended but was not waited for
    // still does. ESRCH therefore shows that the wait took place.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(profile));
}

// One way for a browser to fail at start, with the text that the printed record must contain. The
// name doubles as the file name of the script.
struct BrokenBrowser
{
    const char* name;
    const char* script; // null: a path that does not exist
    const char* expectedInRecord;
};

TEST_F(ChromiumWebViewTest, ABrowserThatCannotStartLeavesNoViewAndSaysWhy)
{
    // The three fail at different stages: no file at that path, a process that exits with a
    // message on stderr, and one that runs but says nothing. exec makes sleep replace the shell,
    // so the started process is itself the one that lingers.
    const BrokenBrowser cases[] = {
        {"missing", nullptr, "not found"},
        {"exits", "#!/bin/sh\necho 'cannot open display' >&2\nexit 3\n", "cannot open display"},
        {"silent", "#!/bin/sh\nexec sleep 30\n", "did not answer"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        iplug::ChromiumSettings settings = headlessSettings();
        settings.browser = (directory / c.name).string();
        // One second is well short of the script's 30, so the silent case ends by the timeout.
        settings.startTimeout = std::chrono::milliseconds(1000);
        if (c.script)
        {
            // The stream is closed again before the file is run; Linux refuses to execute a file
            // that is open for writing.
            std::ofstream(settings.browser) << c.script;
            fs::permissions(settings.browser, fs::perms::owner_all);
        }
        iplug::IWebView::SetBackendFactory(iplug::ChromiumWebViewBackend::Factory(settings));

        Page page;
        ::testing::internal::CaptureStdout();
        void* view = page.OpenWebView(nullptr, 0, 0, 640, 480);
        // The capture ends before the checks, so gtest's own failure output is not swallowed by
        // it.
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(view, nullptr);
        EXPECT_FALSE(page.HasWebView());
        EXPECT_EQ(page.readyCount, 0);
        EXPECT_NE(output.find("Zorvane web view"), std::string::npos) << output;
        EXPECT_NE(output.find(c.expectedInRecord), std::string::npos) << output;
    }
}

} // namespace
