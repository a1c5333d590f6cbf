#pragma once
// A web view inside the editor. The page posts messages through the IPlugSendMsg bridge; the
// plug-in evaluates scripts in the page. The actual view comes from a backend.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IFileChooser.h"

namespace iplug
{

class IWebView;

// Script injected at document start: what the page calls to post an object to the plug-in.
inline constexpr const char* kIPlugSendMsgBridge =
    "function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }";

struct WebViewBounds
{
    float x = 0, y = 0, w = 0, h = 0, scale = 1.0f;
};

// One web view implementation (a browser engine, or a recorder in tests). A backend reports
// its events back through the IWebView it belongs to (NotifyLoaded, NotifyMessage).
class IWebViewBackend
{
public:
    virtual ~IWebViewBackend() = default;
    // Creates the view below pParent; returns the platform view (may be null off-screen).
    virtual void* Open(void* pParent, const WebViewBounds& bounds, bool enableDevTools) = 0;
    virtual void Close() = 0;
    virtual void LoadURL(const std::string& url) = 0;
    virtual void Evaluate(const std::string& script) = 0;
    virtual void SetBounds(const WebViewBounds& bounds) = 0;
    virtual void EnableScroll(bool enable) = 0;
    // The view's place in the host: the platform parent window it is shown in (an X11 window
    // id on Linux). Backends that draw off-screen ignore it.
    virtual void Embed(void* /*parentWindow*/) {}
    // A descriptor that turns readable when events wait for Poll (-1: none), for a host run
    // loop to watch; it may change over the view's life.
    virtual int GetEventDescriptor() const { return -1; }
    // Main thread: delivers events that arrived since the last call (backends that receive
    // events on other threads queue them until here). Called from the framework's idle timer.
    virtual void Poll() {}
    // A file panel for the page, answered later through IWebView::NotifyFileChosen with the
    // same id; false when this view shows none (no panel, or not shown yet).
    virtual bool ChooseFile(long /*id*/, const FileChooserOptions& /*options*/) { return false; }
};

using WebViewBackendFactory = std::function<std::unique_ptr<IWebViewBackend>(IWebView&)>;

class IWebView
{
public:
    explicit IWebView(bool opaque = true);
    virtual ~IWebView();
    IWebView(const IWebView&) = delete;
    IWebView& operator=(const IWebView&) = delete;

    // Creates the web view (closing one that is open) through the process-wide backend
    // factory; OnWebViewReady runs before it returns. Without a factory, or when it makes no
    // backend, there is no web view, no event, and the result is null.
    void* OpenWebView(void* pParent, float x, float y, float w, float h, float scale = 1.0f,
                      bool enableDevTools = false);
    void CloseWebView();
    void LoadURL(const char* url);
    // Dropped while there is no web view or a page is loading. Backends report no results,
    // so the completion is never called.
    void EvaluateJavaScript(const char* scriptStr,
                            std::function<void(const char*)> completion = nullptr);
    void SetWebViewBounds(float x, float y, float w, float h, float scale = 1.0f);
    void EnableScroll(bool enable);
    // The host's content scale (HiDPI): multiplies every zoom given to the view.
    void SetWebViewContentScale(float scale);
    float GetWebViewContentScale() const { return mContentScale; }
    // Places the open web view into the platform parent window (see IWebViewBackend::Embed).
    void EmbedWebView(void* parentWindow);
    int GetWebViewEventDescriptor() const { return mBackend ? mBackend->GetEventDescriptor() : -1; }

    // Main thread: the backend shows a file panel for the page, which keeps running; done gets
    // the chosen path, or nothing when the user cancelled, from a later PollWebView. False,
    // and done never called, when there is no web view or its backend shows no panels.
    using FileChosen = std::function<void(const std::optional<std::string>& path)>;
    bool ChooseFileForPage(const FileChooserOptions& options, FileChosen done);

    virtual void OnWebViewReady() {}
    virtual void OnWebContentLoaded() {}
    virtual void OnMessageFromWebView(const char* /*jsonStr*/) {}

    bool HasWebView() const { return mBackend != nullptr; }
    bool IsLoading() const { return mLoading; }
    bool IsOpaque() const { return mOpaque; }
    IWebViewBackend* GetWebViewBackend() { return mBackend.get(); }
    void PollWebView();

    // Backend events, main thread. NotifyLoaded clears the loading state, then runs
    // OnWebContentLoaded; NotifyMessage hands the posted object's JSON text on. A message
    // posted while a page is loading (a page may post from DOMContentLoaded, before its load
    // has finished) waits until the load has been reported: the scripts its handler sends
    // back would otherwise be dropped. Closing the view drops waiting messages.
    void NotifyLoaded();
    void NotifyMessage(const std::string& jsonText);
    // The answer to ChooseFileForPage's request id; unknown ids (a view closed meanwhile)
    // are ignored.
    void NotifyFileChosen(long id, const std::optional<std::string>& path);

    // Messages held for one loading page at most; later ones are dropped.
    static constexpr size_t kMaxHeldMessages = 256;

    // Process-wide choice of backend for new web views.
    static void SetBackendFactory(WebViewBackendFactory factory);

private:
    bool mOpaque;
    bool mLoading = false;
    std::string mLoadingUrl;
    float mContentScale = 1.0f;
    WebViewBounds mBounds;
    std::unique_ptr<IWebViewBackend> mBackend;
    // A backend closed while it was delivering events (from inside its Poll) is kept until
    // the Poll call has returned.
    bool mPolling = false;
    std::vector<std::unique_ptr<IWebViewBackend>> mClosedWhilePolling;
    std::deque<std::string> mHeldMessages;
    long mNextChoice = 1;
    std::map<long, FileChosen> mPendingChoices; // dropped with the view

    void DeliverHeldMessages();
};

} // namespace iplug
