// What the page does, as the view reports it: posted messages, loads, a renderer that ended,
// and the plug's own coming and going.
#include <unistd.h>

#include <gtk/gtkx.h>

#include "HelperView.h"

namespace iplug::webview_helper
{

namespace
{

const char* terminationReason(WebKitWebProcessTerminationReason reason)
{
    switch (reason)
    {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "terminated";
    }
    // Kept outside the switch instead of in a default label, so a compiler can still warn about an
    // unhandled enumerator while an unknown value gets a usable text.
    return "ended";
}

} // namespace

void HelperView::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    const std::string uri = view.CurrentUri();
    if (!view.mRules.Allows(uri))
    {
        view.mEvents.Log("dropped a message from " + Excerpt(uri) + ": not the editor's page");
        return;
    }
    char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    if (!text)
    {
        view.mEvents.Log("dropped a message that has no JSON form");
        return;
    }
    // The page's value travels as a string that itself holds JSON, so the receiver parses twice:
    // an object {a:1} arrives as the text {"a":1}. The message copies text, which is freed
    // afterwards.
    view.mEvents.Send({{"type", "message"}, {"json", text}});
    g_free(text);
}

// WebKit emits a finished event after a failed load as well. OnLoadFailed therefore sets
// mLoadFailed, which holds back "loaded" here until the next start clears it.
void HelperView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    if (event == WEBKIT_LOAD_STARTED)
    {
        view.mLoadFailed = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    const std::string uri = view.CurrentUri();
    if (!view.mLoadFailed && view.mRules.Allows(uri))
    {
        view.mRequestedLoad = false;
        view.mEvents.Send({{"type", "loaded"}, {"url", uri}});
    }
}

gboolean HelperView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    view.mLoadFailed = true;
    const std::string failing = uri ? uri : "";
    const std::string reason = error ? error->message : "unknown error";
    // A newer load took over, or a navigation of the page's own was refused: the page that
    // is shown did not fail.
    const bool superseded =
        error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    // While a load of the plug-in's is pending, a policy error is the answer to it and goes out as
    // loadFailed; with none pending it concerns a navigation of the page's own.
    const bool refused = error && error->domain == WEBKIT_POLICY_ERROR && !view.mRequestedLoad;
    // This branch leaves mRequestedLoad alone, because the load that took over may be the
    // plug-in's and still be running.
    if (superseded || refused)
        view.mEvents.Log("load of " + Excerpt(failing) + " stopped: " + reason);
    else
    {
        view.mRequestedLoad = false;
        view.mEvents.Send({{"type", "loadFailed"}, {"url", failing}, {"error", reason}});
    }
    return TRUE; // no engine error page: the plug-in decides what the editor shows
}

// Only the renderer has ended, not the plug: mGone stays false, so a later Load still reaches the
// view.
void HelperView::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self)
{
    static_cast<HelperView*>(self)->mEvents.Send(
        {{"type", "gone"}, {"reason", terminationReason(reason)}});
}

gboolean HelperView::OnMapped(GtkWidget* plug, GdkEvent*, gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    // A map event comes each time the window is shown again, but "ready" goes out only for the
    // first.
    if (!view.mReadySent)
    {
        view.mReadySent = true;
        view.mEvents.Send({{"type", "ready"},
                           {"window", static_cast<unsigned long>(gtk_plug_get_id(GTK_PLUG(plug)))},
                           {"pid", static_cast<long>(getpid())}});
    }
    return FALSE;
}

gboolean HelperView::OnPlugWindowDestroyed(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    // Makes Usable false and tells the destructor to leave the widget alone; mPlug and mView stay
    // set.
    view.mGone = true;
    if (view.mOnClosed)
        view.mOnClosed();
    // TRUE marks the event as handled, which keeps GTK from destroying the plug in response.
    return TRUE;
}

void HelperView::OnPlugDestroyed(GtkWidget*, gpointer self)
{
    auto& view = *static_cast<HelperView*>(self);
    // GTK is already destroying the plug and the view it owns. Both pointers are cleared before
    // mOnClosed runs, so nothing called from there uses them and the destructor does not destroy
    // the plug again.
    view.mPlug = nullptr;
    view.mView = nullptr;
    if (view.mOnClosed)
        view.mOnClosed();
}

} // namespace iplug::webview_helper
