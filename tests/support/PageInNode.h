#pragma once
// The editor page's own script, templates/shared/js/zorvane-page.js, run in node over the
// scripts an instance sent, one after the other as the web view evaluates them: what each
// script posted and what the page holds after it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane_test
{

struct PageRun
{
    // Per script, the channels of the "widgetUpdate" messages it posted, in order.
    std::vector<std::vector<std::string>> posted;
    // Per script, the page's widget records after it: channel -> the props it keeps.
    std::vector<nlohmann::json> widgetsAfter;
    // Per script, what the page's pageProbe() returned after it (null without one).
    std::vector<nlohmann::json> probes;
    // node's output when it failed (the rest is then empty).
    std::string failure;
};

PageRun runPageInNode(const std::vector<std::string>& scripts);

} // namespace zorvane_test
