/*
 * Forwards web view calls to a backend object and turns the backend's reports into virtual event
 * calls. A process-wide factory, guarded by a mutex, makes the backend in OpenWebView; the
 * instance state has no lock and relies on a single thread. Loading a page sets mLoading, which
 * holds back incoming messages and drops outgoing scripts until NotifyLoaded clears it. Handlers
 * may close or reopen the view from inside an event, so state is moved out before outside code
 * runs.
 */
#include "IWebView.h"

#include <mutex>
#include <utility>

namespace iplug
{

namespace
{
struct BackendFactorySlot
{
    std::mutex mutex;
    WebViewBackendFactory factory;
};

BackendFactorySlot& backendFactorySlot()
{
    static BackendFactorySlot slot;
    return slot;
}

WebViewBackendFactory currentBackendFactory()
{
    // Returns a copy, so the factory later runs without the lock held and may itself call
    // SetBackendFactory.
    auto& slot = backendFactorySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.factory;
}
} // namespace

IWebView::IWebView(bool opaque) : mOpaque(opaque) {}

IWebView::~IWebView()
{
    CloseWebView();
}

void IWebView::SetBackendFactory(WebViewBackendFactory factory)
{
    auto& slot = backendFactorySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.factory = std::move(factory);
}

void* IWebView::OpenWebView(void* pParent, float x, float y, float w, float h, float scale,
                            bool enableDevTools)
{
    CloseWebView();
    const WebViewBackendFactory factory = currentBackendFactory();
    if (!factory)
        return nullptr;
    std::unique_ptr<IWebViewBackend> backend = factory(*this);
    if (!backend)
        return nullptr;
    mBounds = WebViewBounds{x, y, w, h, scale};
    WebViewBounds scaled = mBounds;
    // mBounds keeps the caller's scale and only this copy is multiplied: scale 1.5 at content
    // scale 2 gives the backend 3, and a later content scale change starts again from 1.5.
    scaled.scale *= mContentScale;
    void* platformView = backend->Open(pParent, scaled, enableDevTools);
    mBackend = std::move(backend);
    OnWebViewReady();
    return platformView;
}

void IWebView::CloseWebView()
{
    // Emptying mBackend first makes calls that arrive during Close see no open view.
    std::unique_ptr<IWebViewBackend> backend = std::move(mBackend);
    mLoading = false;
    mHeldMessages.clear();
    mPendingChoices.clear();
    if (!backend)
        return;
    backend->Close();
    if (mPolling)
        mClosedWhilePolling.push_back(std::move(backend));
}

void IWebView::LoadURL(const char* url)
{
    if (!mBackend || !url)
        return;
    // Asking again for the page that is still loading would cancel and restart it; a web
    // engine under load can leave such a restarted load waiting forever.
    if (mLoading && mLoadingUrl == url)
        return;
    mLoading = true; // before the call: a backend may report the load from inside it
    mLoadingUrl = url;
    mBackend->LoadURL(url);
}

void IWebView::EvaluateJavaScript(const char* scriptStr,
                                  std::function<void(const char*)> /*completion*/)
{
    if (!mBackend || mLoading || !scriptStr)
        return;
    mBackend->Evaluate(scriptStr);
}

void IWebView::SetWebViewBounds(float x, float y, float w, float h, float scale)
{
    mBounds = WebViewBounds{x, y, w, h, scale};
    WebViewBounds scaled = mBounds;
    scaled.scale *= mContentScale;
    if (mBackend)
        mBackend->SetBounds(scaled);
}

void IWebView::SetWebViewContentScale(float scale)
{
    // Written as negated comparisons so that NaN is rejected too.
    if (!(scale > 0.0f) || !(scale < 16.0f) || scale == mContentScale)
        return;
    mContentScale = scale;
    if (mBackend)
        SetWebViewBounds(mBounds.x, mBounds.y, mBounds.w, mBounds.h, mBounds.scale);
}

void IWebView::EnableScroll(bool enable)
{
    if (mBackend)
        mBackend->EnableScroll(enable);
}

void IWebView::EmbedWebView(void* parentWindow)
{
    if (mBackend)
        mBackend->Embed(parentWindow);
}

void IWebView::PollWebView()
{
    if (!mBackend || mPolling)
        return;
    mPolling = true;
    // A handler run from here may close the view; CloseWebView then parks the backend in
    // mClosedWhilePolling, so the object whose Poll is running stays alive until the clear below.
    mBackend->Poll();
    mPolling = false;
    mClosedWhilePolling.clear();
}

void IWebView::NotifyLoaded()
{
    // Cleared first so that OnWebContentLoaded can already evaluate scripts.
    mLoading = false;
    OnWebContentLoaded();
    DeliverHeldMessages();
}

void IWebView::NotifyMessage(const std::string& jsonText)
{
    if (mLoading)
    {
        if (mHeldMessages.size() < kMaxHeldMessages)
            mHeldMessages.push_back(jsonText);
        return;
    }
    OnMessageFromWebView(jsonText.c_str());
}

bool IWebView::ChooseFileForPage(const FileChooserOptions& options, FileChosen done)
{
    if (!mBackend || !done)
        return false;
    // Ids are not reused, even after a refusal, so a late answer for a closed view cannot reach a
    // newer request.
    const long id = mNextChoice++;
    if (!mBackend->ChooseFile(id, options))
        return false;
    mPendingChoices.emplace(id, std::move(done));
    return true;
}

void IWebView::NotifyFileChosen(long id, const std::optional<std::string>& path)
{
    const auto found = mPendingChoices.find(id);
    if (found == mPendingChoices.end())
        return;
    // Taken out of the map before the call, because done may close the view, which clears the map,
    // or ask for another file.
    FileChosen done = std::move(found->second);
    mPendingChoices.erase(found);
    done(path);
}

void IWebView::DeliverHeldMessages()
{
    // A handler may start another load (the rest waits for it) or close the view (the rest
    // is dropped).
    while (!mHeldMessages.empty() && !mLoading && mBackend)
    {
        const std::string jsonText = std::move(mHeldMessages.front());
        mHeldMessages.pop_front();
        OnMessageFromWebView(jsonText.c_str());
    }
}

} // namespace iplug
