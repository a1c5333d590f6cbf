#pragma once
// The editor's web view on Linux: the page lives in our helper process (WebKitGTK), embedded
// into the host's parent window; this backend starts it, talks to it over its socket and
// watches it. Nothing here waits on the helper: commands are buffered, answers are read in
// Poll, so the host's UI thread never blocks on the web engine.
#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "HelperProcess.h"
#include "IWebView.h"

namespace iplug
{

struct HelperWebViewSettings
{
    // The helper executable; empty: the one beside this module.
    std::string executable;
    // A helper that has not shown its view by then, or a page whose renderer has not answered
    // for this long, is given up: its area stays empty and the log says why.
    std::chrono::milliseconds startTimeout{20000};
    std::chrono::milliseconds hangTimeout{5000};
    std::chrono::milliseconds pingInterval{1000};
    // A shown page whose load has neither finished nor failed by then is asked for once more,
    // then given up with a record.
    std::chrono::milliseconds loadTimeout{15000};
};

class HelperWebViewBackend : public IWebViewBackend
{
public:
    HelperWebViewBackend(IWebView& owner, HelperWebViewSettings settings);
    ~HelperWebViewBackend() override;
    static WebViewBackendFactory Factory(HelperWebViewSettings settings = {});

    // Without a parent window nothing is shown yet: the helper starts once Embed names one.
    void* Open(void* pParent, const WebViewBounds& bounds, bool enableDevTools) override;
    void Close() override;
    void Embed(void* parentWindow) override;
    void LoadURL(const std::string& url) override;
    void Evaluate(const std::string& script) override;
    void SetBounds(const WebViewBounds& bounds) override;
    void EnableScroll(bool enable) override;
    void Poll() override;
    int GetEventDescriptor() const override;
    // Once the helper shows the page: GTK's file panel, in the helper.
    bool ChooseFile(long id, const FileChooserOptions& options) override;

    // For tests: the helper's process, 0 when none runs; whether its view is shown.
    pid_t GetHelperPid() const { return mHelper ? mHelper->GetPid() : 0; }
    bool IsShown() const { return mState == State::shown; }
    bool HasFailed() const { return mState == State::failed; }

    // The helper beside the module this code is linked into.
    static std::string DefaultExecutable();

private:
    enum class State
    {
        waitingForParent,
        starting,
        shown,
        failed,
        closed
    };
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    void Start();
    void Send(const Json& message);
    void Flush();
    void ReadAvailable();
    void Handle(const std::string& line);
    void CheckHealth();
    void Fail(const std::string& reason);
    void SendLoad();
    void CheckLoad(Clock::time_point now);

    IWebView& mOwner;
    HelperWebViewSettings mSettings;
    WebViewBounds mBounds;
    unsigned long mParentWindow = 0;
    State mState = State::waitingForParent;
    std::unique_ptr<HelperProcess> mHelper;
    std::string mOutput; // not yet written to the helper
    std::string mInput;  // read, not yet a whole line
    std::string mPendingLoad;
    bool mLoadRequested = false;
    bool mLoadUnanswered = false; // sent, neither finished nor failed yet
    bool mLoadRetried = false;
    Clock::time_point mLoadSentAt{};
    bool mScrollEnabled = true;
    Clock::time_point mStartedAt{};
    Clock::time_point mLastPong{};
    Clock::time_point mLastPing{};
    long mPingId = 0;
    // Cleared on Close, so that event delivery stops when a handler closes the view.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Makes new web views use the helper (the desktop default; tests choose their backend).
void UseHelperWebViews(HelperWebViewSettings settings = {});

} // namespace iplug
