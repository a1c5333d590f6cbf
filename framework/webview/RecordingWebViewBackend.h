#pragma once
// A web view backend that draws nothing and records what the plug-in asked of it. Tests keep
// the shared log to inspect it and to play the page's part (load finished, message posted).
#include <memory>
#include <string>
#include <vector>

#include "IWebView.h"

namespace iplug
{

struct RecordingWebViewLog
{
    int openCount = 0;
    int closeCount = 0;
    int pollCount = 0;
    void* lastParent = nullptr;
    WebViewBounds openBounds;
    bool devToolsEnabled = false;
    std::vector<std::string> urls;
    std::vector<std::string> scripts;
    std::vector<WebViewBounds> bounds; // every SetBounds, in order
    std::vector<bool> scrollFlags;     // every EnableScroll, in order

    // The web view whose recording backend is open now, if any.
    IWebView* view = nullptr;
    bool IsOpen() const { return view != nullptr; }

    // The page finished loading. Returns false when no view is open.
    bool SimulatePageLoaded();
    // The page posted an object; jsonText is its JSON text. Returns false when no view is open.
    bool SimulateMessage(const std::string& jsonText);
    // Messages the page posts that arrive with the next poll, as they do from a browser
    // engine running elsewhere; delivery stops when the view is closed meanwhile.
    std::vector<std::string> pendingMessages;

    // File panels: shown while showsFilePanels, each request kept with its id until answered.
    bool showsFilePanels = true;
    struct FilePanel
    {
        long id;
        FileChooserOptions options;
    };
    std::vector<FilePanel> filePanels;
    // The user answered panel id (nothing: cancelled). Returns false when no view is open.
    bool SimulateFileChosen(long id, const std::optional<std::string>& path);
};

class RecordingWebViewBackend : public IWebViewBackend
{
public:
    RecordingWebViewBackend(IWebView& owner, std::shared_ptr<RecordingWebViewLog> log);
    ~RecordingWebViewBackend() override;

    void* Open(void* pParent, const WebViewBounds& bounds, bool enableDevTools) override;
    void Close() override;
    void LoadURL(const std::string& url) override;
    void Evaluate(const std::string& script) override;
    void SetBounds(const WebViewBounds& bounds) override;
    void EnableScroll(bool enable) override;
    void Poll() override;
    bool ChooseFile(long id, const FileChooserOptions& options) override;

    // A factory making recording backends that all write to log.
    static WebViewBackendFactory Factory(std::shared_ptr<RecordingWebViewLog> log);

private:
    void detach();

    IWebView& mOwner;
    std::shared_ptr<RecordingWebViewLog> mLog;
    bool mOpen = false;
};

// Installs a recording backend factory for its lifetime and removes it afterwards.
class ScopedRecordingWebView
{
public:
    ScopedRecordingWebView();
    ~ScopedRecordingWebView();
    ScopedRecordingWebView(const ScopedRecordingWebView&) = delete;
    ScopedRecordingWebView& operator=(const ScopedRecordingWebView&) = delete;

    RecordingWebViewLog& operator*() const { return *log; }
    RecordingWebViewLog* operator->() const { return log.get(); }

    std::shared_ptr<RecordingWebViewLog> log;
};

} // namespace iplug
