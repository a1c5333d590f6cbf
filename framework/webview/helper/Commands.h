#pragma once
// The plug-in's requests: one JSON line each, carried out on the view.
#include <string_view>

#include "HelperEvents.h"
#include "HelperView.h"

namespace iplug::webview_helper
{

// Any line is safe: one that is not a request the helper knows is logged and skipped.
void HandleRequest(std::string_view line, HelperView& view, HelperEvents& events);

} // namespace iplug::webview_helper
