#pragma once
// The editor page: a WebKitGTK view in a GtkPlug inside the host's parent window. It carries
// out the plug-in's requests and reports the page's events through HelperEvents.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "FilePanel.h"
#include "HelperEvents.h"
#include "PageRules.h"

namespace iplug::webview_helper
{

class HelperView
{
public:
    // onClosed: the plug is gone (its parent window was destroyed, or its embedder let go).
    HelperView(HelperEvents& events, std::function<void()> onClosed);
    ~HelperView();
    HelperView(const HelperView&) = delete;
    HelperView& operator=(const HelperView&) = delete;

    // Creates the view inside parent, width x height CSS pixels at scale, and shows it;
    // "ready" follows once it is mapped. False, with a reason, when parent does not exist.
    bool Open(unsigned long parent, int width, int height, double scale, std::string& error);

    void Load(const std::string& url);
    void Evaluate(const std::string& script);
    void Resize(int width, int height, double scale);
    double Scale() const { return mRules.zoom; }
    void EnableScroll(bool enable);
    // "pong" with id once the page's renderer has run a script.
    void Ping(const nlohmann::json& id);
    // A file panel for the page; "fileChosen" answers it.
    void ChooseFile(const FilePanelRequest& request) { mFilePanel.Open(request); }

private:
    struct PendingScript;
    static void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data);
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer self);
    static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer self);
    // The X server destroyed the plug's window along with its parent.
    static gboolean OnPlugWindowDestroyed(GtkWidget*, GdkEvent*, gpointer self);
    // GTK destroyed the plug: its embedder let go of it.
    static void OnPlugDestroyed(GtkWidget*, gpointer self);

    void CreateContent();
    void RunScript(const std::string& script, PendingScript* pending);
    std::string CurrentUri() const;
    bool Usable() const { return mView && !mGone; }

    HelperEvents& mEvents;
    FilePanel mFilePanel{mEvents};
    std::function<void()> mOnClosed;
    PageRules mRules;
    WebKitWebContext* mContext = nullptr;
    WebKitUserContentManager* mContent = nullptr;
    WebKitUserStyleSheet* mNoScroll = nullptr;
    WebKitSettings* mSettings = nullptr;
    GCancellable* mCancellable = nullptr;
    GtkWidget* mPlug = nullptr;
    WebKitWebView* mView = nullptr; // owned by mPlug
    bool mGone = false;             // the plug's window was destroyed
    bool mReadySent = false;
    bool mScrollDisabled = false;
    bool mLoadFailed = false;    // the current load cycle failed: it reports no "loaded"
    bool mRequestedLoad = false; // a load the plug-in asked for has not finished yet
};

} // namespace iplug::webview_helper
