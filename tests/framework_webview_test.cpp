// The web view wrapper: backend creation, loading state, script dropping and page events.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IWebView.h"
#include "webview/RecordingWebViewBackend.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Records each callback as text, in order of arrival, so a test can compare the whole sequence at
// once. The suffixes appear when the state is wrong at the moment of the callback. An exact match
// on "ready" therefore also proves that HasWebView() was already true, and one on "loaded" that
// IsLoading() was already false.
class Page : public iplug::IWebView
{
public:
    void OnWebViewReady() override
    {
        events.push_back(std::string("ready") + (HasWebView() ? "" : " without view"));
    }
    void OnWebContentLoaded() override
    {
        events.push_back(std::string("loaded") + (IsLoading() ? " still loading" : ""));
        // Sent from inside the callback on purpose: it reaches the log if the loading state is
        // cleared before the callback runs. Tests that finish a load must expect "fromLoaded()"
        // among the scripts.
        EvaluateJavaScript("fromLoaded()");
    }
    void OnMessageFromWebView(const char* json) override
    {
        // The text is copied into the string here, so the record doesn't depend on how long the
        // pointer stays valid.
        events.push_back(std::string("message ") + json);
    }
    std::vector<std::string> events;
};

TEST(WebView, WithoutABackendThereIsNoViewAndNoEvent)
{
    // Relies on no backend factory being installed, so a test that installs one must remove it
    // again.
    Page page;
    EXPECT_EQ(page.OpenWebView(nullptr, 0, 0, 100, 100), nullptr);
    EXPECT_FALSE(page.HasWebView());
    page.LoadURL("http://127.0.0.1:1/index.html");
    page.EvaluateJavaScript("x()");
    EXPECT_FALSE(page.IsLoading());
    EXPECT_THAT(page.events, IsEmpty());
}

TEST(WebView, FactoryMakingNoBackendMeansNoView)
{
    iplug::IWebView::SetBackendFactory([](iplug::IWebView&) { return nullptr; });
    Page page;
    EXPECT_EQ(page.OpenWebView(nullptr, 0, 0, 100, 100), nullptr);
    EXPECT_FALSE(page.HasWebView());
    EXPECT_THAT(page.events, IsEmpty());
    // The factory is static and shared by the whole test program. Left in place, this lambda would
    // also decide what later tests get.
    iplug::IWebView::SetBackendFactory(nullptr);
}

TEST(WebView, OpenCreatesTheViewAndReportsReadyBeforeReturning)
{
    // Declared before the page so that it is destroyed after it. The page's destructor closes an
    // open backend, and that close is still recorded in the log.
    iplug::ScopedRecordingWebView log;
    Page page;
    int parent = 0;
    void* view = page.OpenWebView(&parent, 0, 0, 320, 240, 1.0f, false);
    EXPECT_NE(view, nullptr);
    // Checked straight after the call with no poll or idle step between, so the ready event must
    // come from within OpenWebView itself.
    EXPECT_THAT(page.events, ElementsAre("ready"));
    EXPECT_EQ(log->openCount, 1);
    EXPECT_EQ(log->lastParent, &parent);
    EXPECT_EQ(log->openBounds.w, 320);
    EXPECT_EQ(log->openBounds.h, 240);
    EXPECT_FALSE(log->devToolsEnabled);
}

TEST(WebView, ScriptsAreDroppedWhileAPageLoads)
{
    iplug::ScopedRecordingWebView log;
    Page page;
    // Dropped because there is no backend yet. It isn't kept for later: the script list below
    // begins with "first()".
    page.EvaluateJavaScript("beforeOpen()");
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    page.EvaluateJavaScript("first()");
    page.LoadURL("http://127.0.0.1:8000/index.html");
    EXPECT_TRUE(page.IsLoading());
    // Dropped, not queued. If it were held until the load ended, it would show up in the script
    // list next to "fromLoaded()".
    page.EvaluateJavaScript("whileLoading()");
    ASSERT_TRUE(log->SimulatePageLoaded());
    EXPECT_FALSE(page.IsLoading());
    page.EvaluateJavaScript("afterLoad()");
    EXPECT_THAT(log->urls, ElementsAre("http://127.0.0.1:8000/index.html"));
    // The load event already sees the page as loaded, so its own script goes through.
    EXPECT_THAT(log->scripts, ElementsAre("first()", "fromLoaded()", "afterLoad()"));
    EXPECT_THAT(page.events, ElementsAre("ready", "loaded"));
}

TEST(WebView, AskingForThePageThatIsLoadingDoesNotRestartItButALoadedPageReloads)
{
    iplug::ScopedRecordingWebView log;
    Page page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    // Four requests give three recorded URLs. The second names the page that is still loading and
    // is ignored. The third names another page and goes through although a load is running. The
    // fourth repeats the current URL, but that page has finished loading, so it counts as a
    // reload.
    page.LoadURL("http://127.0.0.1:8000/index.html");
    page.LoadURL("http://127.0.0.1:8000/index.html");
    page.LoadURL("http://127.0.0.1:8000/other.html");
    ASSERT_TRUE(log->SimulatePageLoaded());
    page.LoadURL("http://127.0.0.1:8000/other.html");
    EXPECT_THAT(log->urls,
                ElementsAre("http://127.0.0.1:8000/index.html", "http://127.0.0.1:8000/other.html",
                            "http://127.0.0.1:8000/other.html"));
}

TEST(WebView, CloseForgetsTheBackendAndDropsLaterScripts)
{
    iplug::ScopedRecordingWebView log;
    Page page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    // Starts a load that is never finished, so that closing has a loading state to clear and
    // IsLoading() below tests something.
    page.LoadURL("http://127.0.0.1:8000/index.html");
    page.CloseWebView();
    EXPECT_FALSE(page.HasWebView());
    EXPECT_FALSE(page.IsLoading());
    EXPECT_EQ(log->closeCount, 1);
    EXPECT_FALSE(log->IsOpen());
    // With the view closed there is no page to finish, so the simulated load reports false and no
    // "loaded" event follows.
    EXPECT_FALSE(log->SimulatePageLoaded());
    // From here on each call has no backend to go to. The empty lists and the zero poll count show
    // that none of them reached the old one.
    page.EvaluateJavaScript("afterClose()");
    page.SetWebViewBounds(0, 0, 5, 5);
    page.EnableScroll(true);
    page.PollWebView();
    EXPECT_THAT(log->scripts, IsEmpty());
    EXPECT_THAT(log->bounds, IsEmpty());
    EXPECT_THAT(log->scrollFlags, IsEmpty());
    EXPECT_EQ(log->pollCount, 0);
}

TEST(WebView, ReopeningReplacesTheOpenView)
{
    iplug::ScopedRecordingWebView log;
    Page page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    // Opens again without closing first. The first view is closed on the way, which gives two
    // opens and one close, and the view that remains open is the second.
    page.OpenWebView(nullptr, 0, 0, 20, 20);
    EXPECT_EQ(log->openCount, 2);
    EXPECT_EQ(log->closeCount, 1);
    EXPECT_TRUE(log->IsOpen());
}

TEST(WebView, PageMessagesBoundsScrollAndPollReachTheirTargets)
{
    iplug::ScopedRecordingWebView log;
    Page page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    // No page is loading, so the message is delivered at once. The expected event holds the same
    // text, which shows that the JSON is passed on unparsed, with its nested "obj" string
    // unchanged.
    log->SimulateMessage(R"({"command":"zorvaneIsReadyToLoad","obj":"{}"})");
    page.SetWebViewBounds(0, 0, 800, 450, 1.0f);
    page.EnableScroll(false);
    page.PollWebView();
    EXPECT_THAT(page.events,
                ElementsAre("ready", R"(message {"command":"zorvaneIsReadyToLoad","obj":"{}"})"));
    ASSERT_EQ(log->bounds.size(), 1u);
    EXPECT_EQ(log->bounds[0].w, 800);
    EXPECT_EQ(log->bounds[0].h, 450);
    EXPECT_EQ(log->bounds[0].scale, 1.0f);
    EXPECT_THAT(log->scrollFlags, ElementsAre(false));
    EXPECT_EQ(log->pollCount, 1);
}

TEST(WebView, MessagesPostedWhileLoadingArriveAfterTheLoadSoTheirRepliesGoThrough)
{
    iplug::ScopedRecordingWebView log;
    // Answers each message with a script, and can start a load or close the view from inside the
    // handler. This tests delivery while the state changes under it.
    struct ReplyingPage : Page
    {
        void OnMessageFromWebView(const char* json) override
        {
            Page::OnMessageFromWebView(json);
            const std::string text(json);
            // The reply goes out before the "reload" and "close" checks. After LoadURL or
            // CloseWebView the script would be dropped, and "reply(reload)" would be missing from
            // the log.
            EvaluateJavaScript(("reply(" + text + ")").c_str());
            if (text == "reload")
                LoadURL("http://127.0.0.1:8000/again.html");
            if (text == "close")
                CloseWebView();
        }
    } page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    page.LoadURL("http://127.0.0.1:8000/index.html");
    // All three messages arrive during the load and are held, so the events still show just
    // "ready". The first finished load releases "ready" and "reload". The handler for "reload"
    // starts a new load, so "after reload" waits until the second one finishes.
    log->SimulateMessage("ready");
    log->SimulateMessage("reload");
    log->SimulateMessage("after reload");
    EXPECT_THAT(page.events, ElementsAre("ready"));
    ASSERT_TRUE(log->SimulatePageLoaded());
    // A handler that starts another load makes the rest wait for that one.
    EXPECT_THAT(page.events, ElementsAre("ready", "loaded", "message ready", "message reload"));
    ASSERT_TRUE(log->SimulatePageLoaded());
    EXPECT_THAT(page.events, ElementsAre("ready", "loaded", "message ready", "message reload",
                                         "loaded", "message after reload"));
    EXPECT_THAT(log->scripts, ElementsAre("fromLoaded()", "reply(ready)", "reply(reload)",
                                          "fromLoaded()", "reply(after reload)"));

    // Closing drops what still waits; a new view starts with nothing held.
    page.LoadURL("http://127.0.0.1:8000/index.html");
    // Both messages are held because a load is running. Closing discards them, so the "close"
    // branch of the handler isn't reached by this one.
    log->SimulateMessage("close");
    log->SimulateMessage("never");
    page.CloseWebView();
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    page.LoadURL("http://127.0.0.1:8000/index.html");
    ASSERT_TRUE(log->SimulatePageLoaded());
    // Held messages are delivered after the load event. A message that had survived the close
    // would therefore be the last entry here instead of "loaded".
    EXPECT_THAT(page.events.back(), "loaded");
}

TEST(WebView, ClosingFromAMessageDeliveredByPollStopsDeliveryWithoutHarm)
{
    iplug::ScopedRecordingWebView log;
    struct ClosingPage : Page
    {
        void OnMessageFromWebView(const char* json) override
        {
            Page::OnMessageFromWebView(json);
            if (std::string(json) == "close")
                CloseWebView();
        }
    } page;
    page.OpenWebView(nullptr, 0, 0, 10, 10);
    // These wait in the backend and are handed over by the poll, one at a time. "first" is
    // delivered, "close" makes the handler close the view in the middle of the loop, and "never"
    // stays in the list.
    log->pendingMessages = {"first", "close", "never"};
    page.PollWebView();
    EXPECT_THAT(page.events, ElementsAre("ready", "message first", "message close"));
    EXPECT_FALSE(page.HasWebView());
    EXPECT_THAT(log->pendingMessages, ElementsAre("never"));
    page.PollWebView(); // nothing left to poll
    // The second poll finds no backend, so the count stays at the one from the first poll.
    EXPECT_EQ(log->pollCount, 1);
}

TEST(WebView, DestroyingAnOpenViewClosesItsBackend)
{
    iplug::ScopedRecordingWebView log;
    {
        // The inner block ends the page's life while the log still exists, so the close made by
        // the destructor can be checked.
        Page page;
        page.OpenWebView(nullptr, 0, 0, 10, 10);
    }
    EXPECT_EQ(log->closeCount, 1);
    EXPECT_FALSE(log->IsOpen());
}

} // namespace
