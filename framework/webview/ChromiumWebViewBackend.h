#pragma once
// A web view backend that drives a Chromium browser over its DevTools protocol on a pipe: no
// network port besides the page's own, no WebSocket. Headless without a display (or when asked),
// otherwise an application window of its own.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BrowserProcess.h"
#include "DevToolsSession.h"
#include "IWebView.h"

namespace iplug
{

struct ChromiumSettings
{
    // Path or name of the browser; empty: chromium, chromium-browser or google-chrome on PATH.
    std::string browser;
    // Unset: headless when neither DISPLAY nor WAYLAND_DISPLAY is set.
    std::optional<bool> headless;
    std::chrono::milliseconds startTimeout{20000};
    std::chrono::milliseconds commandTimeout{5000};
    // How long the browser may take to close by itself before it is terminated.
    std::chrono::milliseconds closeTimeout{3000};
    std::vector<std::string> extraArguments;

    // ZORVANE_BROWSER names the browser; ZORVANE_BROWSER_HEADLESS=1 (or 0) forces the mode.
    static ChromiumSettings FromEnvironment();
    bool IsHeadless() const;
};

class ChromiumWebViewBackend : public IWebViewBackend
{
public:
    // Starts a browser with a fresh profile and attaches to its page. nullptr, after a log
    // record saying why, when the browser cannot be found, started or reached in time.
    static std::unique_ptr<ChromiumWebViewBackend> Create(IWebView& owner,
                                                          const ChromiumSettings& settings);
    static WebViewBackendFactory Factory(ChromiumSettings settings);
    ~ChromiumWebViewBackend() override;

    void* Open(void* pParent, const WebViewBounds& bounds, bool enableDevTools) override;
    void Close() override;
    void LoadURL(const std::string& url) override;
    void Evaluate(const std::string& script) override;
    void SetBounds(const WebViewBounds& bounds) override;
    void EnableScroll(bool enable) override;
    void Poll() override;

    pid_t GetBrowserProcessId() const { return mBrowserPid; }
    std::string GetProfileDirectory() const { return mProfile ? mProfile->GetPath() : ""; }
    bool IsHeadless() const { return mHeadless; }

    // The page-side name of the binding that carries posted messages.
    static constexpr const char* kBindingName = "__zorvanePost";

private:
    using Json = nlohmann::json;
    ChromiumWebViewBackend(IWebView& owner, const ChromiumSettings& settings);
    bool Start();
    bool AttachToPage();
    std::optional<Json> Command(const std::string& method, const Json& params,
                                const std::string& sessionId, std::string& failure);
    bool Send(const std::string& method, const Json& params,
              DevToolsSession::ResponseHandler onResponse = nullptr);
    bool HandleEvent(const Json& event);
    void Fail(const std::string& reason);
    void OnNoScrollScriptAdded(const Json& response);

    IWebView& mOwner;
    ChromiumSettings mSettings;
    bool mHeadless;
    std::string mExecutable;
    std::unique_ptr<TemporaryDirectory> mProfile;
    std::unique_ptr<BrowserProcess> mBrowser;
    pid_t mBrowserPid = -1;
    std::unique_ptr<DevToolsSession> mSession;
    std::string mTargetId;
    std::string mSessionId;
    std::optional<int> mWindowId;
    // Load events count only once the plug-in asked for a page (not for the initial blank one).
    bool mNavigated = false;
    bool mGoneReported = false;
    bool mScrollDisabled = false;
    bool mNoScrollScriptRequested = false;
    std::string mNoScrollScriptId;
    // Cleared on Close, so that event delivery stops when a handler closes the view.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Makes new web views use Chromium (desktop use; tests choose their backend themselves).
void UseChromiumWebViews(ChromiumSettings settings = ChromiumSettings::FromEnvironment());

} // namespace iplug
