#pragma once
// The page's context menu keeps the items that edit text and nothing that navigates, opens,
// downloads or inspects.
#include <webkit2/webkit2.h>

namespace iplug::webview_helper
{

// Removes every other item (and separators left dangling); false when nothing is left, so
// that no menu shows.
bool KeepEditingItems(WebKitContextMenu* menu);

} // namespace iplug::webview_helper
