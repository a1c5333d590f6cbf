/*
 * Builds a WebKit view inside a GtkPlug under a given X window and drives it. Open must come
 * first: it creates the content objects and the view, then the plug, then sizes and shows them.
 * Requests that act on the view return early when Usable says there is none or its window is gone.
 * Load settles the origin in mRules, which the signal handlers consult later. Scripts finish
 * asynchronously, each carrying its own PendingScript, and the destructor cancels those still
 * waiting before it takes the rest apart.
 */
#include "HelperView.h"

#include <cmath>
#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include "IWebView.h"
#include "PlugFocus.h"
#include "ViewPolicies.h"

namespace iplug::webview_helper
{

using nlohmann::json;

namespace
{

// Page zoom belongs to the content scale alone; a page asking for pinch zoom is told no.
constexpr const char* kFixedViewportScript =
    "(function () {"
    "  var root = document.head || document.documentElement;"
    "  if (!root) return;"
    "  var meta = document.querySelector('meta[name=viewport]') || document.createElement('meta');"
    "  meta.name = 'viewport';"
    "  meta.content = 'width=device-width, initial-scale=1, minimum-scale=1, maximum-scale=1, "
    "user-scalable=no';"
    "  if (!meta.parentNode) root.appendChild(meta);"
    "})();";

// What a ping has the renderer compute.
constexpr const char* kPingScript = "6 * 7";
// Must stay the value of kPingScript: OnScriptDone sends a pong only for this number.
constexpr int kPingAnswer = 42;

// As a user-level sheet, an !important rule outranks even the page's own !important rules.
constexpr const char* kNoScrollStyle = "html, body { overflow: hidden !important; }";

int devicePixels(int cssPixels, double scale)
{
    return static_cast<int>(std::lround(cssPixels * scale));
}

// The content manager takes its own reference to the script, so the one from creation is dropped
// here.
void addUserScript(WebKitUserContentManager* content, const char* source,
                   WebKitUserScriptInjectionTime when)
{
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      when, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}
} // namespace

// The context of one evaluation, passed through the C callback as a raw pointer. RunScript takes
// it over and OnScriptDone frees it; id matters only for a ping, excerpt only for a script that
// fails.
struct HelperView::PendingScript
{
    HelperView* view;
    bool ping;
    json id;
    std::string excerpt;
};

HelperView::HelperView(HelperEvents& events, std::function<void()> onClosed)
    : mEvents(events), mOnClosed(std::move(onClosed)), mRules(events),
      mCancellable(g_cancellable_new())
{
}

HelperView::~HelperView()
{
    // Waiting scripts hold a plain pointer to this object. Cancelling makes them complete with
    // G_IO_ERROR_CANCELLED, which OnScriptDone checks before it follows that pointer.
    g_cancellable_cancel(mCancellable);
    RemovePolicies(mView, mContext, mRules);
    if (mContent)
        g_signal_handlers_disconnect_by_data(mContent, this);
    if (mView)
        g_signal_handlers_disconnect_by_data(mView, this);
    // Disconnected before the plug is destroyed, or its "destroy" signal would run OnPlugDestroyed
    // and call mOnClosed from inside the destructor.
    if (mPlug)
        g_signal_handlers_disconnect_by_data(mPlug, this);
    // A plug whose window the X server has destroyed is left alone: tearing it down would
    // send requests about windows that no longer exist. The process is ending anyway.
    if (mPlug && !mGone)
        gtk_widget_destroy(mPlug);
    if (mNoScroll)
        webkit_user_style_sheet_unref(mNoScroll);
    if (mContent)
        g_object_unref(mContent);
    if (mSettings)
        g_object_unref(mSettings);
    if (mContext)
        g_object_unref(mContext);
    g_object_unref(mCancellable);
}

void HelperView::CreateContent()
{
    // Nothing of the editor's browsing stays on disk, and two editors never share a cache.
    mContext = webkit_web_context_new_ephemeral();
    mContent = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message arrives unheard. The signal
    // detail and the registered name must both be "callback".
    g_signal_connect(mContent, "script-message-received::callback", G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(mContent, "callback");
    // Injected at document start so that the bridge exists before the page's own scripts run.
    addUserScript(mContent, iplug::kIPlugSendMsgBridge,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    // Waits for the end of the document, when a viewport tag of the page's own can be found and
    // overwritten instead of doubled.
    addUserScript(mContent, kFixedViewportScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
    mNoScroll = webkit_user_style_sheet_new(kNoScrollStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    mSettings = NewViewSettings();
    // The context and the content manager can be given to a view only at construction, so both
    // have to be complete by now.
    mView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", mContext,
                                         "user-content-manager", mContent, "settings", mSettings,
                                         nullptr));
    InstallPolicies(mView, mContext, mRules);
    g_signal_connect(mView, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(mView, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(mView, "web-process-terminated", G_CALLBACK(OnTerminated), this);
}

bool HelperView::Open(unsigned long parent, int width, int height, double scale, std::string& error)
{
    // A parent that does not exist would leave GtkPlug a top-level window of its own.
    GdkWindow* parentWindow =
        gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), parent);
    if (!parentWindow)
    {
        error = "no X window " + std::to_string(parent);
        return false;
    }
    // The wrapper only served to prove that the window exists; the plug is given the X id itself.
    g_object_unref(parentWindow);

    CreateContent();
    mPlug = gtk_plug_new(parent);
    g_signal_connect(mPlug, "destroy", G_CALLBACK(OnPlugDestroyed), this);
    g_signal_connect(mPlug, "destroy-event", G_CALLBACK(OnPlugWindowDestroyed), this);
    g_signal_connect(mPlug, "map-event", G_CALLBACK(OnMapped), this);
    gtk_container_add(GTK_CONTAINER(mPlug), GTK_WIDGET(mView));
    InstallPlugFocus(mPlug, GTK_WIDGET(mView));
    // Needs both mPlug and mView, and comes before showing so that the plug first appears at its
    // proper size.
    Resize(width, height, scale);
    gtk_widget_show_all(mPlug);
    // An XEmbed embedder maps its plug; a plain parent window has nobody who would.
    gdk_window_show(gtk_widget_get_window(mPlug));
    return true;
}

void HelperView::Load(const std::string& url)
{
    if (!Usable())
        return;
    // A blank document changes neither the allowed origin nor mRequestedLoad, so it does not tie
    // the view to any site.
    if (IsBlankDocument(url))
    {
        webkit_web_view_load_uri(mView, url.c_str());
        return;
    }
    const std::string origin = OriginOf(url);
    std::string refusal;
    // Once a load has set the origin, one for another origin is refused here and reported like a
    // failed load, without reaching the engine.
    if (origin.empty())
        refusal = "only http and https pages load";
    else if (!mRules.allowedOrigin.empty() && origin != mRules.allowedOrigin)
        refusal = "outside " + mRules.allowedOrigin;
    if (!refusal.empty())
    {
        mEvents.Send({{"type", "loadFailed"}, {"url", url}, {"error", refusal}});
        return;
    }
    // Set before the load starts, because the handlers that judge it read both: OnMessage asks
    // mRules, and OnLoadFailed uses mRequestedLoad to tell the plug-in's load from the page's own
    // navigation.
    mRules.allowedOrigin = origin;
    mRequestedLoad = true;
    webkit_web_view_load_uri(mView, url.c_str());
}

void HelperView::Evaluate(const std::string& script)
{
    RunScript(script, new PendingScript{this, false, nullptr, Excerpt(script)});
}

void HelperView::Ping(const json& id)
{
    RunScript(kPingScript, new PendingScript{this, true, id, {}});
}

// Takes ownership of pending. With no usable view it is deleted here and nothing is reported, not
// even for a ping; otherwise OnScriptDone frees it.
void HelperView::RunScript(const std::string& script, PendingScript* pending)
{
    if (!Usable())
    {
        delete pending;
        return;
    }
    // The length is passed explicitly, and the first nullptr selects the page's main script world,
    // so the script sees the page's own globals.
    webkit_web_view_evaluate_javascript(mView, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, mCancellable, &HelperView::OnScriptDone,
                                        pending);
}

void HelperView::OnScriptDone(GObject* source, GAsyncResult* result, gpointer data)
{
    // Owned from the start, so the early return for a cancelled script frees it too.
    std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // A renderer that dies while a script waits completes it too, without a value: only the
    // right answer shows that the script ran.
    const bool answered =
        value && jsc_value_is_number(value) && jsc_value_to_int32(value) == kPingAnswer;
    if (value)
        g_object_unref(value);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    {
        g_error_free(error); // the view is being torn down
        return;
    }
    // Not to be moved above the cancellation check: a cancelled script may complete after the view
    // object is gone.
    HelperView& view = *pending->view;
    if (pending->ping && answered)
        view.mEvents.Send({{"type", "pong"}, {"id", pending->id}});
    else if (pending->ping)
        view.mEvents.Log(std::string("ping unanswered: ") +
                         (error ? error->message : "the renderer ended"));
    // A result that cannot cross over (a DOM node, a function) still means the script ran.
    else if (error && !g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR,
                                       WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
        view.mEvents.Log(std::string("script failed: ") + error->message +
                         " in: " + pending->excerpt);
    if (error)
        g_error_free(error);
}

void HelperView::Resize(int width, int height, double scale)
{
    if (!Usable())
        return;
    const int deviceWidth = devicePixels(width, scale);
    const int deviceHeight = devicePixels(height, scale);
    // Zoom and widget size grow together, so the layout width in CSS pixels stays the same: 800 at
    // scale 1.5 is a 1200 pixel widget zoomed by 1.5. Scale() reads this value back.
    mRules.zoom = scale;
    webkit_web_view_set_zoom_level(mView, scale);
    gtk_widget_set_size_request(GTK_WIDGET(mView), deviceWidth, deviceHeight);
    // The view's natural height is its content's; without a maximum the plug would grow to it.
    GdkGeometry geometry{};
    // Equal minimum and maximum leave the plug a single permitted size, so both must move with
    // every resize.
    geometry.min_width = geometry.max_width = deviceWidth;
    geometry.min_height = geometry.max_height = deviceHeight;
    gtk_window_set_geometry_hints(
        GTK_WINDOW(mPlug), nullptr, &geometry,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(GTK_WINDOW(mPlug), deviceWidth, deviceHeight);
}

void HelperView::EnableScroll(bool enable)
{
    // Returns when the state would not change, which keeps the style sheet from being added twice.
    if (!Usable() || enable == !mScrollDisabled)
        return;
    mScrollDisabled = !enable;
    if (mScrollDisabled)
        webkit_user_content_manager_add_style_sheet(mContent, mNoScroll);
    else
        webkit_user_content_manager_remove_style_sheet(mContent, mNoScroll);
}

// Empty before Open, after the plug has been destroyed, and while the view has no address.
std::string HelperView::CurrentUri() const
{
    const char* uri = mView ? webkit_web_view_get_uri(mView) : nullptr;
    return uri ? uri : "";
}

} // namespace iplug::webview_helper
