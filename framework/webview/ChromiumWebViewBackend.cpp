/*
 * Runs an editor page in a separate Chromium process and drives it with DevTools commands. Start
 * finds and launches the browser on a temporary profile, then AttachToPage picks a page and
 * installs the message bridge, waiting for each answer through Command. After that, Send issues
 * page commands without waiting, and Poll must be called regularly to deliver events to the owner.
 * A failed start goes through Fail, which logs the reason and closes everything. Close releases
 * session, process and profile in that order.
 */
#include "ChromiumWebViewBackend.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "IPlugLog.h"

namespace iplug
{

namespace
{
using Json = nlohmann::json;

// Gives the page the message handler that WebKit would: each posted object reaches the
// plug-in as its JSON text through the DevTools binding.
std::string bridgeScript()
{
    // The binding is looked up when the script runs, and again at each post if it was not there
    // yet. JSON.stringify(undefined) gives no string, so undefined is sent as null.
    return std::string(R"((function () {
  var post = window.)") +
           ChromiumWebViewBackend::kBindingName + R"(;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.callback = {
    postMessage: function (m) {
      (post || window.)" +
           ChromiumWebViewBackend::kBindingName + R"()(JSON.stringify(m === undefined ? null : m));
    }
  };
})();
)" + kIPlugSendMsgBridge +
           "\n";
}

// Shared by the two scripts below: one uses it to avoid adding the style twice, the other to find
// and remove it.
constexpr const char* kNoScrollStyleId = "__zorvaneNoScroll";

// Works both in a loaded page and at the start of a new document. In the latter the root element
// may not exist yet, so the style then waits for DOMContentLoaded.
std::string noScrollScript()
{
    return std::string(R"((function () {
  function apply() {
    if (document.getElementById(')") +
           kNoScrollStyleId + R"(')) return;
    var style = document.createElement('style');
    style.id = ')" +
           kNoScrollStyleId +
           R"(';
    style.textContent = 'html, body { overflow: hidden !important; }';
    (document.head || document.documentElement).appendChild(style);
  }
  if (document.documentElement) apply();
  else document.addEventListener('DOMContentLoaded', apply);
})();)";
}

std::string scrollScript()
{
    return std::string("(function () { var s = document.getElementById('") + kNoScrollStyleId +
           "'); if (s) s.remove(); })();";
}

// Returns an empty string for a response without an error, which callers take as success. An error
// that is not an object is shown as its raw JSON.
std::string errorText(const Json& response)
{
    const auto error = response.find("error");
    if (error == response.end())
        return {};
    if (error->is_object())
        return error->value("message", std::string("error"));
    return error->dump();
}

// The end of the browser's own output, for the log record when it fails to start.
std::string outputTail(const std::string& path)
{
    // A missing file reads as empty text, so the log record then has no output part.
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr size_t kTail = 600;
    // Output of 1000 bytes becomes "..." and the last 600, where a start-up error is most likely
    // to be.
    if (text.size() > kTail)
        text = "..." + text.substr(text.size() - kTail);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Returns false and leaves value alone when the variable is unset or empty. Otherwise only "0"
// means false; even the text "false" counts as true.
bool environmentFlag(const char* name, bool& value)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return false;
    value = std::string(text) != "0";
    return true;
}
} // namespace

ChromiumSettings ChromiumSettings::FromEnvironment()
{
    ChromiumSettings settings;
    if (const char* browser = std::getenv("ZORVANE_BROWSER"))
        settings.browser = browser;
    // The setting is filled only when the variable was given, so that IsHeadless can otherwise
    // decide from the display.
    bool headless = false;
    if (environmentFlag("ZORVANE_BROWSER_HEADLESS", headless))
        settings.headless = headless;
    return settings;
}

bool ChromiumSettings::IsHeadless() const
{
    if (headless)
        return *headless;
    // Without an explicit choice, a non-empty DISPLAY or WAYLAND_DISPLAY selects a window, and
    // neither selects headless.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(x11 && *x11) && !(wayland && *wayland);
}

// Headless mode is settled once here, so launch arguments and later sizing agree even if the
// environment changes.
ChromiumWebViewBackend::ChromiumWebViewBackend(IWebView& owner, const ChromiumSettings& settings)
    : mOwner(owner), mSettings(settings), mHeadless(settings.IsHeadless())
{
}

std::unique_ptr<ChromiumWebViewBackend>
ChromiumWebViewBackend::Create(IWebView& owner, const ChromiumSettings& settings)
{
    // Construction starts nothing; the browser comes up in Start. When that fails, Fail has
    // already logged the reason and the caller just gets nullptr.
    std::unique_ptr<ChromiumWebViewBackend> backend(new ChromiumWebViewBackend(owner, settings));
    if (!backend->Start())
        return nullptr;
    return backend;
}

WebViewBackendFactory ChromiumWebViewBackend::Factory(ChromiumSettings settings)
{
    // The lambda owns the settings, so the factory can outlive the caller's object and serve
    // several web views.
    return [settings = std::move(settings)](IWebView& owner) -> std::unique_ptr<IWebViewBackend>
    { return Create(owner, settings); };
}

void UseChromiumWebViews(ChromiumSettings settings)
{
    IWebView::SetBackendFactory(ChromiumWebViewBackend::Factory(std::move(settings)));
}

ChromiumWebViewBackend::~ChromiumWebViewBackend()
{
    // Harmless after an earlier Close or Fail, because the pointers it acts on are null by then.
    Close();
}

// The output tail has to be read before Close, which deletes the profile directory holding the
// log.
void ChromiumWebViewBackend::Fail(const std::string& reason)
{
    std::string record = "Zorvane web view: " + reason;
    if (mProfile && mBrowser)
    {
        const auto tail = outputTail(mProfile->GetPath() + "/browser-output.log");
        if (!tail.empty())
            record += "; browser output: " + tail;
    }
    iplug::Log() << record;
    Close();
}

bool ChromiumWebViewBackend::Start()
{
    mExecutable = FindBrowserExecutable(mSettings.browser);
    if (mExecutable.empty())
    {
        Fail(mSettings.browser.empty()
                 ? "no Chromium browser found on PATH (install chromium or set ZORVANE_BROWSER)"
                 : "browser \"" + mSettings.browser + "\" not found or not executable");
        return false;
    }
    // A profile of its own keeps this browser apart from one the user already runs; with a shared
    // profile, Chromium would hand the start over to the running instance and exit.
    mProfile = std::make_unique<TemporaryDirectory>("zorvane-browser-");
    if (mProfile->GetPath().empty())
    {
        Fail("cannot create a temporary browser profile directory");
        return false;
    }

    // The first switch makes Chromium speak DevTools on descriptors 3 and 4, the ones Launch sets
    // up.
    std::vector<std::string> arguments = {
        "--remote-debugging-pipe",
        "--user-data-dir=" + mProfile->GetPath(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-gpu",
        "--disable-quic",
    };
    // The sandbox cannot start as root; anyone else keeps it.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.insert(arguments.end(), mSettings.extraArguments.begin(),
                     mSettings.extraArguments.end());
    if (mHeadless)
    {
        arguments.push_back("--headless=new");
        arguments.push_back("about:blank");
    }
    else
    {
        // App mode opens a plain window without tabs or an address bar.
        arguments.push_back("--app=about:blank");
    }

    std::string error;
    mBrowser = BrowserProcess::Launch(mExecutable, arguments,
                                      mProfile->GetPath() + "/browser-output.log", error);
    if (!mBrowser)
    {
        Fail(error);
        return false;
    }
    // Kept separately for the start message in the log.
    mBrowserPid = mBrowser->GetPid();
    // The session takes over the pipe here, and it must be started before AttachToPage makes the
    // first call.
    mSession = std::make_unique<DevToolsSession>(mBrowser->TakePipe());
    mSession->Start();
    return AttachToPage();
}

// Sends one command and blocks until its answer or the timeout. On nullopt, failure holds a text
// ready for the log; an empty sessionId addresses the browser instead of a page.
std::optional<Json> ChromiumWebViewBackend::Command(const std::string& method, const Json& params,
                                                    const std::string& sessionId,
                                                    std::string& failure)
{
    // Until a page target is known the browser may still be starting, so startTimeout applies;
    // from then on commandTimeout does.
    const auto timeout =
        mNavigated || !mTargetId.empty() ? mSettings.commandTimeout : mSettings.startTimeout;
    auto response = mSession->Call(method, params, sessionId, timeout);
    if (!response)
    {
        // Tells a browser that has ended from one that is merely silent, since the two call for
        // different remedies.
        failure = mSession->IsClosed() ? mExecutable + " ended before answering " + method
                                       : mExecutable + " did not answer " + method + " within " +
                                             std::to_string(timeout.count()) + " ms";
        return std::nullopt;
    }
    if (const auto text = errorText(*response); !text.empty())
    {
        failure = method + " failed: " + text;
        return std::nullopt;
    }
    // An answer without a result becomes an empty object, so callers can read fields with
    // defaults.
    return response->value("result", Json::object());
}

// Runs in three stages: find or create a page, attach a session to it, then set that session up.
// Any failure except the window lookup ends the start.
bool ChromiumWebViewBackend::AttachToPage()
{
    std::string failure;
    // The first answer also tells that the browser is up. Its first page may appear a moment
    // after the pipe does.
    const auto lookDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Asks again every 50 ms while no page is listed. Once the two seconds have passed, it creates
    // a page itself instead of waiting longer.
    while (mTargetId.empty())
    {
        const auto targets = Command("Target.getTargets", Json::object(), {}, failure);
        if (!targets)
        {
            Fail(failure);
            return false;
        }
        for (const auto& info : targets->value("targetInfos", Json::array()))
        {
            // Other target types, such as workers, are skipped; the first page wins.
            if (info.value("type", "") == "page")
            {
                mTargetId = info.value("targetId", "");
                break;
            }
        }
        if (mTargetId.empty() && std::chrono::steady_clock::now() >= lookDeadline)
        {
            const auto created =
                Command("Target.createTarget", {{"url", "about:blank"}}, {}, failure);
            if (!created)
            {
                Fail(failure);
                return false;
            }
            mTargetId = created->value("targetId", "");
            // Without this check an answer lacking the id would send the loop round to create yet
            // another page.
            if (mTargetId.empty())
            {
                Fail("Target.createTarget gave no target");
                return false;
            }
        }
        else if (mTargetId.empty())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // With flatten, messages of the page travel over the same connection marked with a sessionId.
    // Send supplies that id and HandleEvent filters by it.
    const auto attached =
        Command("Target.attachToTarget", {{"targetId", mTargetId}, {"flatten", true}}, {}, failure);
    // The assignment is reached only when attached holds a value, so the message below can tell a
    // failed command from an answer without a session.
    if (!attached || (mSessionId = attached->value("sessionId", "")).empty())
    {
        Fail(attached ? "Target.attachToTarget gave no session" : failure);
        return false;
    }

    // The binding exists before any script of a new document runs, so the bridge can use it.
    const std::pair<const char*, Json> setup[] = {
        {"Runtime.addBinding", {{"name", kBindingName}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", bridgeScript()}}},
        {"Page.enable", Json::object()},
        {"Runtime.enable", Json::object()},
    };
    // Each step is confirmed before the next is sent. The two enable commands turn on the load,
    // binding and exception events that HandleEvent reads.
    for (const auto& [method, params] : setup)
    {
        if (!Command(method, params, mSessionId, failure))
        {
            Fail(failure);
            return false;
        }
    }

    if (!mHeadless)
    {
        // A failure here is tolerated: the page works, but mWindowId stays unset and SetBounds
        // leaves the window's size alone.
        if (const auto window =
                Command("Browser.getWindowForTarget", {{"targetId", mTargetId}}, {}, failure))
            mWindowId = window->value("windowId", 0);
    }
    iplug::Log() << "Zorvane web view: " << mExecutable << " started"
                       << (mHeadless ? " headless" : " in its own window") << " (process "
                       << mBrowserPid << ")";
    return true;
}

void* ChromiumWebViewBackend::Open(void* /*pParent*/, const WebViewBounds& bounds,
                                   bool /*enableDevTools*/)
{
    // Only the bounds are used; the parent and the developer tools flag have no effect in this
    // backend.
    SetBounds(bounds);
    // The page lives in the browser's own process and window: there is no view to embed.
    return nullptr;
}

// Clears mAlive first, so that a Poll further up the call stack notices the closing. The browser
// is then asked to close and given closeTimeout before it is terminated. Repeated calls find null
// pointers and do nothing more.
void ChromiumWebViewBackend::Close()
{
    *mAlive = false;
    // A browser that never got attached is not asked to close: it did not answer before.
    if (mSession && !mSession->IsClosed() && !mSessionId.empty() &&
        mSession->Send("Browser.close") && !mBrowser->WaitForExit(mSettings.closeTimeout))
        iplug::Log() << "Zorvane web view: browser did not close within "
                           << mSettings.closeTimeout.count() << " ms; terminating it";
    if (mSession)
        mSession->Stop();
    if (mBrowser)
        mBrowser->Terminate(std::chrono::milliseconds(2000));
    mSession.reset();
    mBrowser.reset();
    // The profile goes only once the browser no longer writes to it.
    mProfile.reset();
}

bool ChromiumWebViewBackend::Send(const std::string& method, const Json& params,
                                  DevToolsSession::ResponseHandler onResponse)
{
    // Returns false with onResponse not called, so callers must not count on an answer.
    if (!mSession || mSession->IsClosed())
        return false;
    return mSession->Send(method, params, mSessionId, std::move(onResponse));
}

void ChromiumWebViewBackend::LoadURL(const std::string& url)
{
    // Set before the command goes out, so the load event of the new page is reported while that of
    // the initial blank page is not.
    mNavigated = true;
    Send("Page.navigate", {{"url", url}},
         [url](const Json& response)
         {
             // There are two places to look: a rejected command carries "error", while a page that
             // could not be reached comes back as a normal result with an errorText. The URL is
             // captured by value because the answer arrives after LoadURL has returned.
             std::string failure = errorText(response);
             if (failure.empty())
                 failure = response.value("result", Json::object()).value("errorText", "");
             if (!failure.empty())
                 iplug::Log() << "Zorvane web view: cannot load " << url << ": " << failure;
         });
}

void ChromiumWebViewBackend::Evaluate(const std::string& script)
{
    // No handler is given, so the script's result is dropped; exceptions show up in the log
    // through HandleEvent.
    Send("Runtime.evaluate", {{"expression", script}});
}

void ChromiumWebViewBackend::SetBounds(const WebViewBounds& bounds)
{
    // Sizes are rounded to whole pixels, so 640.4 becomes 640 and 0.4 becomes 0, which is then
    // ignored.
    const int width = static_cast<int>(std::lround(bounds.w));
    const int height = static_cast<int>(std::lround(bounds.h));
    if (width <= 0 || height <= 0)
        return;
    // Without a window there is nothing to resize, so the page's metrics are overridden instead. A
    // scale of zero or less is replaced by 1.
    if (mHeadless)
    {
        const double scale = bounds.scale > 0 ? bounds.scale : 1.0;
        Send("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                    {"height", height},
                                                    {"deviceScaleFactor", scale},
                                                    {"mobile", false}});
    }
    else if (mWindowId && mSession && !mSession->IsClosed())
    {
        // The page gets the size; the window grows by the browser's own frame. Browsers
        // without that command size the whole window instead.
        const int windowId = *mWindowId;
        // Browser commands concern the whole browser, so this bypasses Send and its page session.
        mSession->Send("Browser.setContentsSize",
                       {{"windowId", windowId}, {"width", width}, {"height", height}}, {},
                       [this, windowId, width, height](const Json& response)
                       {
                           // An error answer triggers the fallback. The session is tested again
                           // because the answer comes later, when Close may have reset it.
                           if (!errorText(response).empty() && mSession)
                               mSession->Send("Browser.setWindowBounds",
                                              {{"windowId", windowId},
                                               {"bounds", {{"width", width}, {"height", height}}}});
                       });
    }
}

// Keeps two things in step: the style in the current page and a script registered for future
// documents. A call that changes nothing returns at once.
void ChromiumWebViewBackend::EnableScroll(bool enable)
{
    if (mScrollDisabled == !enable)
        return;
    mScrollDisabled = !enable;
    if (mScrollDisabled)
    {
        if (!mNoScrollScriptRequested)
        {
            // Marks the time between the request and its answer, so switching off, on and off
            // again quickly does not register a second script.
            mNoScrollScriptRequested = true;
            Send("Page.addScriptToEvaluateOnNewDocument", {{"source", noScrollScript()}},
                 [this](const Json& response) { OnNoScrollScriptAdded(response); });
        }
        // The registered script acts only on documents created later, so the current page needs it
        // run directly.
        Evaluate(noScrollScript());
    }
    else
    {
        // An empty id here can mean that the answer is still pending; OnNoScrollScriptAdded then
        // does the removal.
        if (!mNoScrollScriptId.empty())
        {
            Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", mNoScrollScriptId}});
            mNoScrollScriptId.clear();
            mNoScrollScriptRequested = false;
        }
        Evaluate(scrollScript());
    }
}

// Decides by the state at the time of the answer, not at the time of the request: the id is kept
// if scrolling is still off, otherwise the script is removed again.
void ChromiumWebViewBackend::OnNoScrollScriptAdded(const Json& response)
{
    const auto identifier = response.value("result", Json::object()).value("identifier", "");
    if (identifier.empty())
    {
        // Without an id the registration failed, and clearing the flag lets the next switch-off
        // try again.
        mNoScrollScriptRequested = false;
        return;
    }
    if (mScrollDisabled)
    {
        mNoScrollScriptId = identifier;
        return;
    }
    // Scrolling came back on while the script was being added.
    Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}});
    mNoScrollScriptRequested = false;
}

void ChromiumWebViewBackend::Poll()
{
    if (!mSession)
        return;
    // The owner's callback may close or destroy this backend during dispatch. This local copy can
    // still be read then, while the members may be gone.
    const auto alive = mAlive;
    mSession->Dispatch(
        [&](const Json& event)
        {
            try
            {
                // The flag is read after HandleEvent has returned, so a close made by the callback
                // shows in the result.
                return HandleEvent(event) && *alive;
            }
            catch (const std::exception& e)
            {
                // Fields of an unexpected JSON type make the accessors throw; catching here
                // confines the trouble to one event.
                iplug::Log() << "Zorvane web view: event not handled: " << e.what();
                return *alive;
            }
        });
    // The flag is tested before any member is touched. The check follows dispatch, so messages
    // that arrived before the browser ended are handled first.
    if (*alive && mSession->IsClosed() && !mGoneReported)
    {
        mGoneReported = true;
        iplug::Log() << "Zorvane web view: the browser has gone; the editor page is closed";
    }
}

// Handles events of the attached page and passes over those of other sessions. It returns true on
// both paths; a stop comes from the flag that Poll combines with it.
bool ChromiumWebViewBackend::HandleEvent(const Json& event)
{
    const std::string method = event.value("method", "");
    const Json params = event.value("params", Json::object());
    if (event.value("sessionId", "") != mSessionId)
    {
        // A detach is reported outside the page's session, with the lost session named in the
        // parameters. mGoneReported is shared with Poll, so the loss is logged once, whichever
        // notices it first.
        if (method == "Target.detachedFromTarget" && params.value("sessionId", "") == mSessionId &&
            !mGoneReported)
        {
            mGoneReported = true;
            iplug::Log() << "Zorvane web view: the editor page was closed in the browser";
        }
        return true;
    }
    if (method == "Runtime.bindingCalled")
    {
        // Other bindings and payloads that are not text are ignored. The owner receives the JSON
        // text unparsed.
        if (params.value("name", "") == kBindingName && params.contains("payload") &&
            params["payload"].is_string())
            mOwner.NotifyMessage(params["payload"].get<std::string>());
    }
    else if (method == "Page.loadEventFired")
    {
        if (mNavigated)
            mOwner.NotifyLoaded();
    }
    else if (method == "Runtime.exceptionThrown")
    {
        const auto details = params.value("exceptionDetails", Json::object());
        // Thrown Error objects have a description; for other values the general text is logged
        // instead.
        const auto exception = details.value("exception", Json::object());
        iplug::Log() << "Zorvane web view: page error: "
                           << exception.value("description", details.value("text", std::string()));
    }
    return true;
}

} // namespace iplug
