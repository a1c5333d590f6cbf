/*
 * Connects WebKit's signals to handlers that enforce one shared PageRules object. InstallPolicies
 * passes the address of that object to each handler, and RemovePolicies later uses the same
 * address to find the handlers again. Navigations are checked against the allowed origin, while
 * new windows, downloads and printing are refused and logged through the rules' events. The
 * settings from NewViewSettings turn off some of the same features beforehand, so the handlers act
 * as a second barrier.
 */
#include "ViewPolicies.h"

#include <libsoup/soup.h>

#include <cmath>
#include <string>

#include "EditingMenu.h"

namespace iplug::webview_helper
{

namespace
{

PageRules& rulesOf(gpointer data)
{
    return *static_cast<PageRules*>(data);
}

std::string requestUri(WebKitURIRequest* request)
{
    // Building a std::string from a null pointer is undefined, so a missing request or URI has to
    // be replaced here.
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

bool isAttachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    // The header is split into type and parameters, so "attachment; filename=a.zip" yields just
    // "attachment". The type is allocated only on success, which is why the early return has
    // nothing to free.
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
        return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// Each handled case settles the decision with use or ignore and returns TRUE, which stops WebKit
// from applying its default. FALSE leaves any other decision type to that default.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data)
{
    PageRules& rules = rulesOf(data);
    switch (type)
    {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string uri = requestUri(webkit_navigation_action_get_request(action));
        // Blank documents need their own test because OriginOf gives them no origin. Until the
        // first load sets allowedOrigin, Allows refuses everything, so they are the only documents
        // that pass.
        if (rules.Allows(uri) || IsBlankDocument(uri))
        {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        rules.events.Log("refused navigation to " + Excerpt(uri) + ": outside " +
                         (rules.allowedOrigin.empty() ? "any loaded page" : rules.allowedOrigin));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        rules.events.Log("refused a new window for " +
                         Excerpt(requestUri(webkit_navigation_action_get_request(action))));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        // WebKit would have to download what it cannot display or what the server marks as an
        // attachment, so both are stopped at the response, before a download begins.
        if (!webkit_response_policy_decision_is_mime_type_supported(responseDecision) ||
            isAttachment(response))
        {
            rules.events.Log(
                "refused a download of " +
                Excerpt(requestUri(webkit_response_policy_decision_get_request(responseDecision))));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    }
    return FALSE;
}

// Returning null tells WebKit that no view was made, so the page's request to open a window comes
// to nothing.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    rulesOf(data).events.Log("refused a new window for " +
                             Excerpt(requestUri(webkit_navigation_action_get_request(action))));
    return nullptr;
}

// Downloads that start without a response decision (a link with a download attribute).
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    rulesOf(data).events.Log("refused a download of " +
                             Excerpt(requestUri(webkit_download_get_request(download))));
    webkit_download_cancel(download);
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer)
{
    // TRUE suppresses the menu altogether; FALSE lets WebKit show it as KeepEditingItems left it.
    return KeepEditingItems(menu) ? FALSE : TRUE;
}

// Puts back the zoom held in the rules whenever the view's own differs. Code that changes the
// scale must therefore store it in the rules before setting it on the view, or this handler undoes
// the change.
void onZoomChanged(GObject* view, GParamSpec*, gpointer data)
{
    const double zoom = rulesOf(data).zoom;
    // Setting the level raises this notification again, and the tolerance ends the recursion: with
    // a rule of 1.5 and a view at 1.65 the level is reset once, and the nested call finds no
    // difference.
    if (std::fabs(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) - zoom) > 1e-9)
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), zoom);
}

// The print dialog would be a window of its own, outside the host's editor window.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data)
{
    rulesOf(data).events.Log("refused to print the page");
    return TRUE;
}

// TRUE marks the request as handled, so WebKit does not make the window full screen.
gboolean onEnterFullscreen(WebKitWebView*, gpointer)
{
    return TRUE;
}

} // namespace

void InstallPolicies(WebKitWebView* view, WebKitWebContext* context, PageRules& rules)
{
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &rules);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), &rules);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &rules);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(onZoomChanged), &rules);
    g_signal_connect(view, "print", G_CALLBACK(onPrint), &rules);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), &rules);
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &rules);
}

// Matches handlers by their data pointer, so it needs the very object given to InstallPolicies.
// The view and the context hold separate connections, and either may be null if it is already
// gone.
void RemovePolicies(WebKitWebView* view, WebKitWebContext* context, PageRules& rules)
{
    if (view)
        g_signal_handlers_disconnect_by_data(view, &rules);
    if (context)
        g_signal_handlers_disconnect_by_data(context, &rules);
}

// The caller owns the returned reference.
WebKitSettings* NewViewSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    // Zoom must scale images and layout along with the text, since it carries the content scale.
    webkit_settings_set_zoom_text_only(settings, FALSE);
    return settings;
}

} // namespace iplug::webview_helper
