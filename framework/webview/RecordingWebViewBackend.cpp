/*
 * Turns calls on the backend into entries in a shared log and lets a test play the page through
 * that same log. Open publishes the owning web view there and detach withdraws it; the Simulate
 * functions reach the owner through that pointer, while Poll delivers the queued messages. The
 * scoped class installs a factory whose backends all write to its one log.
 */
#include "RecordingWebViewBackend.h"

#include <utility>

namespace iplug
{

bool RecordingWebViewLog::SimulatePageLoaded()
{
    if (!view)
        return false;
    view->NotifyLoaded();
    return true;
}

bool RecordingWebViewLog::SimulateMessage(const std::string& jsonText)
{
    if (!view)
        return false;
    view->NotifyMessage(jsonText);
    return true;
}

bool RecordingWebViewLog::SimulateFileChosen(long id, const std::optional<std::string>& path)
{
    if (!view)
        return false;
    view->NotifyFileChosen(id, path);
    return true;
}

RecordingWebViewBackend::RecordingWebViewBackend(IWebView& owner,
                                                 std::shared_ptr<RecordingWebViewLog> log)
    : mOwner(owner), mLog(std::move(log))
{
}

RecordingWebViewBackend::~RecordingWebViewBackend()
{
    detach();
}

void* RecordingWebViewBackend::Open(void* pParent, const WebViewBounds& bounds, bool enableDevTools)
{
    mOpen = true;
    ++mLog->openCount;
    mLog->lastParent = pParent;
    mLog->openBounds = bounds;
    mLog->devToolsEnabled = enableDevTools;
    mLog->view = &mOwner;
    return this; // stands in for the platform view
}

void RecordingWebViewBackend::Close()
{
    // Only a Close that ends an open view counts: a second Close, or destruction without one,
    // leaves closeCount as it is.
    if (mOpen)
        ++mLog->closeCount;
    detach();
}

void RecordingWebViewBackend::detach()
{
    // Several backends may share the log, so the pointer is cleared only while it still names this
    // owner: if A opens, then B, closing A leaves view at B.
    if (mOpen && mLog->view == &mOwner)
        mLog->view = nullptr;
    mOpen = false;
}

void RecordingWebViewBackend::LoadURL(const std::string& url)
{
    mLog->urls.push_back(url);
}

void RecordingWebViewBackend::Evaluate(const std::string& script)
{
    mLog->scripts.push_back(script);
}

void RecordingWebViewBackend::SetBounds(const WebViewBounds& bounds)
{
    mLog->bounds.push_back(bounds);
}

void RecordingWebViewBackend::EnableScroll(bool enable)
{
    mLog->scrollFlags.push_back(enable);
}

void RecordingWebViewBackend::Poll()
{
    ++mLog->pollCount;
    size_t next = 0;
    // mOpen is read again before each message because a handler may close the view: if the second
    // of three does, next is 2, those two are erased and the third stays queued.
    while (mOpen && next < mLog->pendingMessages.size())
        mOwner.NotifyMessage(mLog->pendingMessages[next++]);
    mLog->pendingMessages.erase(mLog->pendingMessages.begin(),
                                mLog->pendingMessages.begin() + static_cast<long>(next));
}

bool RecordingWebViewBackend::ChooseFile(long id, const FileChooserOptions& options)
{
    if (!mOpen || !mLog->showsFilePanels)
        return false;
    mLog->filePanels.push_back({id, options});
    return true;
}

WebViewBackendFactory RecordingWebViewBackend::Factory(std::shared_ptr<RecordingWebViewLog> log)
{
    // The captured shared pointer keeps the log alive as long as the factory.
    return [log](IWebView& owner) -> std::unique_ptr<IWebViewBackend>
    { return std::make_unique<RecordingWebViewBackend>(owner, log); };
}

ScopedRecordingWebView::ScopedRecordingWebView() : log(std::make_shared<RecordingWebViewLog>())
{
    IWebView::SetBackendFactory(RecordingWebViewBackend::Factory(log));
}

ScopedRecordingWebView::~ScopedRecordingWebView()
{
    IWebView::SetBackendFactory(nullptr);
}

} // namespace iplug
