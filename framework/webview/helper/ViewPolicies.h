#pragma once
// The view's policies: navigations stay on the allowed origin, no new windows, downloads,
// full screen or print dialogs, a page zoom fixed at the content scale and a context menu of
// editing items only.
#include <webkit2/webkit2.h>

#include "PageRules.h"

namespace iplug::webview_helper
{

// rules must outlive the connections; RemovePolicies ends them.
void InstallPolicies(WebKitWebView* view, WebKitWebContext* context, PageRules& rules);
void RemovePolicies(WebKitWebView* view, WebKitWebContext* context, PageRules& rules);

// Settings for a view that draws into the X server's own pixels and has no developer tools.
WebKitSettings* NewViewSettings();

} // namespace iplug::webview_helper
