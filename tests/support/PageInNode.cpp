#include "PageInNode.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvane_test
{

namespace
{

namespace fs = std::filesystem;

// The window and document the page talks to, with nothing drawn: a widget type's script is
// never loaded, so the page keeps each record's props and renders none unless a script
// registers a renderer itself. Frames come only when a script calls animationFrame(ms), which
// moves the page's clock on by ms (a thirtieth of a second unless given), runs the timers due
// by then and the frame callbacks requested until then. After each script, pageProbe() (when a
// script defined it) says what the renderers saw. A script that throws ends the run, as it would
// leave a real page short of what followed it.
constexpr const char* kHarness = R"(
"use strict";
const fs = require("fs");
const vm = require("vm");
const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const listeners = {};
const on = (type, f) => (listeners[type] = listeners[type] || []).push(f);
const element = () => ({ style: {}, dataset: {}, classList: { add() {} }, remove() {},
                         appendChild() {} });
const root = element();
let posted = [];
let frameCallbacks = [];
// The page's clock and timers are the harness's: they move only with the frames.
let clock = 0;
let timers = [];
globalThis.performance = { now: () => clock };
globalThis.setTimeout = (f, ms) => timers.push({ at: clock + (ms || 0), f });
globalThis.animationFrame = (ms = 1000 / 30) => {
    clock += ms;
    const due = timers.filter((t) => t.at <= clock);
    timers = timers.filter((t) => t.at > clock);
    due.forEach((t) => t.f());
    const callbacks = frameCallbacks;
    frameCallbacks = [];
    callbacks.forEach((f) => f(clock));
};
globalThis.window = {
    addEventListener: on,
    requestAnimationFrame: (f) => frameCallbacks.push(f),
    postMessage: (data) => {
        if (data && data.command === "widgetUpdate") posted.push(data.channel);
        (listeners.message || []).forEach((f) => f({ data }));
    },
};
globalThis.document = {
    readyState: "complete", addEventListener: on, getElementById: () => root, body: root,
    head: { appendChild() {} }, createElement: element,
    dispatchEvent: (e) => (listeners[e.type] || []).forEach((f) => f(e)),
};
globalThis.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init && init.detail; } };
vm.runInThisContext(fs.readFileSync(input.page, "utf8"), { filename: input.page });
const result = { posted: [], widgetsAfter: [], probes: [] };
for (const script of input.scripts) {
    posted = [];
    vm.runInThisContext(script);
    const widgets = {};
    for (const record of window.ZorvanePage.widgets())
        widgets[record.channel] = JSON.parse(JSON.stringify(record.props)); // as it is now
    result.posted.push(posted);
    result.widgetsAfter.push(widgets);
    result.probes.push(typeof globalThis.pageProbe === "function" ? globalThis.pageProbe() : null);
}
fs.writeFileSync(process.argv[3], JSON.stringify(result));
)";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

PageRun runPageInNode(const std::vector<std::string>& scripts)
{
    static std::atomic<int> runs{0};
    const fs::path base =
        fs::temp_directory_path() /
        ("zorvane_page_" + std::to_string(::getpid()) + "_" + std::to_string(runs++));
    const fs::path harness = base.string() + ".js";
    const fs::path input = base.string() + ".in.json";
    const fs::path output = base.string() + ".out.json";
    const fs::path printed = base.string() + ".txt";
    std::ofstream(harness) << kHarness;
    std::ofstream(input) << nlohmann::json{
        {"page", (fs::path(ZORVANE_SOURCE_DIR) / "templates/shared/js/zorvane-page.js").string()},
        {"scripts", scripts}}.dump();
    const std::string command = "node '" + harness.string() + "' '" + input.string() + "' '" +
                                output.string() + "' > '" + printed.string() + "' 2>&1";
    const int status = std::system(command.c_str());

    PageRun run;
    const nlohmann::json result = nlohmann::json::parse(readAll(output), nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !result.is_object())
        run.failure = "node failed: " + readAll(printed);
    else
    {
        run.posted = result["posted"].get<std::vector<std::vector<std::string>>>();
        run.widgetsAfter = result["widgetsAfter"].get<std::vector<nlohmann::json>>();
        run.probes = result["probes"].get<std::vector<nlohmann::json>>();
    }
    for (const auto& file : {harness, input, output, printed})
        fs::remove(file);
    return run;
}

} // namespace zorvane_test
