#pragma once
// What the view lets the page do: the bridge and every navigation serve the product's own page
// only, which comes from one origin (its plug-in's loopback server).
#include <string>

#include "HelperEvents.h"
#include "Origin.h"

namespace iplug::webview_helper
{

struct PageRules
{
    explicit PageRules(HelperEvents& eventsTo) : events(eventsTo) {}

    HelperEvents& events;
    std::string allowedOrigin; // set by the first load, empty until then
    double zoom = 1.0;         // the content scale; nothing else may change the page zoom

    bool Allows(const std::string& url) const
    {
        return !allowedOrigin.empty() && OriginOf(url) == allowedOrigin;
    }
};

} // namespace iplug::webview_helper
