#pragma once
// Keyboard focus for the plug. An XEmbed embedder tells the plug when it is active and
// focused; a host that hands over a plain X window tells it nothing, and no window manager
// gives focus to a child window. Without an embedder the plug takes the X input focus itself
// when clicked and tells itself what an embedder would have said.
#include <gtk/gtk.h>

namespace iplug::webview_helper
{

// view: the plug's only child, which becomes its focus widget.
void InstallPlugFocus(GtkWidget* plug, GtkWidget* view);

} // namespace iplug::webview_helper
