#include "PlugFocus.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

namespace iplug::webview_helper
{

namespace
{

// XEmbed messages from an embedder to its plug, and the detail of a focus message that keeps
// the plug's current focus widget.
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedWindowDeactivate = 2;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusOut = 5;
constexpr long kXEmbedFocusCurrent = 0;

struct PlugFocus
{
    GtkWidget* plug;
    // GtkPlug counts any parent window as its embedder; only one that speaks XEmbed says so.
    bool embedder = false;
};

GdkFilterReturn watchForEmbedder(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    auto& focus = *static_cast<PlugFocus*>(data);
    const auto* event = static_cast<XEvent*>(xevent);
    GdkWindow* window = gtk_widget_get_window(focus.plug);
    if (event->type == ClientMessage && window && event->xclient.window == GDK_WINDOW_XID(window) &&
        event->xclient.message_type ==
            gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_XEMBED") &&
        event->xclient.data.l[1] == kXEmbedEmbeddedNotify)
        focus.embedder = true;
    return GDK_FILTER_CONTINUE;
}

void forget(gpointer data)
{
    gdk_window_remove_filter(nullptr, watchForEmbedder, data);
    delete static_cast<PlugFocus*>(data);
}

void tellSelf(GtkWidget* plug, long message, long detail, guint32 time)
{
    GdkWindow* window = gtk_widget_get_window(plug);
    if (!window)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(window);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_XEMBED");
    event.xclient.format = 32;
    event.xclient.data.l[0] = time;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    // With no event mask the event goes to the window's creator: this process.
    gdk_x11_display_error_trap_push(display);
    XSendEvent(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), False, NoEventMask, &event);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void activate(GtkWidget* plug, guint32 time)
{
    tellSelf(plug, kXEmbedWindowActivate, 0, time);
    tellSelf(plug, kXEmbedFocusIn, kXEmbedFocusCurrent, time);
}

gboolean onViewButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& focus = *static_cast<PlugFocus*>(data);
    GdkWindow* window = gtk_widget_get_window(focus.plug);
    if (focus.embedder || !window)
        return FALSE; // GtkPlug asks its embedder for focus itself
    GdkDisplay* display = gdk_window_get_display(window);
    // The window can stop being viewable at any time (the host hides its own); the request
    // then fails harmlessly.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent,
                   event->time);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!gtk_window_has_toplevel_focus(GTK_WINDOW(focus.plug)))
        activate(focus.plug, event->time);
    return FALSE;
}

gboolean onPlugFocusIn(GtkWidget* plug, GdkEventFocus*, gpointer data)
{
    if (!static_cast<PlugFocus*>(data)->embedder &&
        !gtk_window_has_toplevel_focus(GTK_WINDOW(plug)))
        activate(plug, GDK_CURRENT_TIME);
    return FALSE;
}

gboolean onPlugFocusOut(GtkWidget* plug, GdkEventFocus*, gpointer data)
{
    if (!static_cast<PlugFocus*>(data)->embedder && gtk_window_has_toplevel_focus(GTK_WINDOW(plug)))
    {
        tellSelf(plug, kXEmbedFocusOut, 0, GDK_CURRENT_TIME);
        tellSelf(plug, kXEmbedWindowDeactivate, 0, GDK_CURRENT_TIME);
    }
    return FALSE;
}

} // namespace

void InstallPlugFocus(GtkWidget* plug, GtkWidget* view)
{
    auto* focus = new PlugFocus{plug};
    g_object_set_data_full(G_OBJECT(plug), "zorvane-plug-focus", focus, forget);
    // Runs before GtkPlug's own filter, which consumes XEmbed messages.
    gdk_window_add_filter(nullptr, watchForEmbedder, focus);
    gtk_widget_set_can_focus(view, TRUE);
    gtk_widget_grab_focus(view);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onViewButtonPress), focus);
    g_signal_connect(plug, "focus-in-event", G_CALLBACK(onPlugFocusIn), focus);
    g_signal_connect(plug, "focus-out-event", G_CALLBACK(onPlugFocusOut), focus);
}

} // namespace iplug::webview_helper
