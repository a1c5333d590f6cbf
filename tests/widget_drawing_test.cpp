// What the widget scripts draw, checked in node against a small stand-in for the page's
// document (elements with styles, a canvas that records its drawing, a clock the test moves):
// a list's caption has a line of its own, a table's caption sits above its curve and a silent
// table shows its line, and a meter shows decibels with marks and holds its peak.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRun.h"

namespace fs = std::filesystem;

namespace
{

// ZORVANE_SOURCE_DIR comes from the build, so the scripts are found in the source tree whatever
// directory the test is run from. The paths joined to it below are relative to this folder.
const fs::path kWidgets = fs::path(ZORVANE_SOURCE_DIR) / "templates" / "shared";

// The document the scripts see, and each renderer registered, by type.
constexpr const char* kStandIn = R"js(
"use strict";
let now = 0;
const timers = [];
globalThis.performance = { now: () => now };
globalThis.setTimeout = (f, ms) => { timers.push({ at: now + ms, f }); return timers.length; };
globalThis.clearTimeout = (id) => { if (timers[id - 1]) timers[id - 1].f = null; };
function advance(ms) {
    now += ms;
    for (const t of timers) if (t.f && t.at <= now) { const f = t.f; t.f = null; f(); }
}
class Element {
    constructor(tag) {
        this.tag = tag; this.children = []; this.style = {}; this.dataset = {}; this.attributes = {};
        this.className = ""; this.textContent = ""; this.drawing = [];
    }
    appendChild(child) { this.children.push(child); return child; }
    replaceChildren(...children) { this.children = children; }
    setAttribute(name, value) { this.attributes[name] = value; }
    addEventListener() {}
    getContext() {
        const canvas = this;
        const record = (name) => (...args) => canvas.drawing.push([name, ...args]);
        return new Proxy({}, {
            get: (target, name) => (name in target ? target[name] : record(name)),
            set: (target, name, value) => { target[name] = value; return true; },
        });
    }
}
globalThis.document = { createElement: (tag) => new Element(tag), createElementNS: (ns, tag) => new Element(tag) };
globalThis.window = globalThis; // as in a page, the window is the global object
globalThis.devicePixelRatio = 1;
const renderers = {};
window.ZorvanePage = { registerWidget: (props, renderer) => { renderers[props.type] = { props, renderer }; } };
globalThis.ZorvanePage = window.ZorvanePage;
const load = (file) => {
    const text = require("fs").readFileSync(file, "utf8");
    new Function(text).call({});
};
// A widget made and updated as the page does; control.scale() is its min and max.
function draw(type, props, min = 0, max = 1) {
    const { renderer, props: defaults } = renderers[type];
    const all = { ...structuredClone(defaults), ...props };
    const control = { scale: () => ({ min, max, defaultValue: min }), openFile() {}, setValue() {}, setText() {} };
    const root = renderer.create(all, control);
    renderer.update(root, all, control);
    return { root, update: (more) => { Object.assign(all, more); renderer.update(root, all, control); } };
}
const report = (name, value) => console.log(name + " " + JSON.stringify(value));
)js";

constexpr const char* kChecks = R"js(
// A list with a caption: the caption shown, the list below it; without one, the list alone.
{
    const captioned = draw("combobox", { text: "Sample", items: "A, B" }).root.parts;
    report("combo.caption", [captioned.caption.textContent, captioned.caption.style.display, captioned.field.style.top]);
    const bare = draw("combobox", { items: "A, B" }).root.parts;
    report("combo.bare", [bare.caption.style.display, bare.field.style.top]);
}
// A table's caption takes a line above the curve; zeros draw their line in the middle.
{
    const table = draw("genTable", { text: "Scope", samples: [0, 0, 0, 0], bounds: { left: 0, top: 0, width: 100, height: 60 } }).root.parts;
    report("table.caption", [table.caption.style.display, table.canvas.style.height]);
    const line = table.canvas.drawing.filter((c) => c[0] === "moveTo" || c[0] === "lineTo");
    report("table.silent", line);
    const empty = draw("genTable", { samples: [], bounds: { left: 0, top: 0, width: 100, height: 40 } }).root.parts;
    report("table.empty", empty.canvas.drawing.filter((c) => c[0] === "moveTo"));
    const wave = draw("genTable", { samples: [-1, 1], bounds: { left: 0, top: 0, width: 100, height: 40 } }).root.parts;
    report("table.axis", wave.canvas.drawing.filter((c) => c[0] === "moveTo")[0]);
}
// Meters: linear, then in decibels with marks every 12 dB, then a held peak.
{
    report("meter.linear", draw("meter", { value: 0.5 }).root.parts.bar.style.width);
    const widths = [0.1, 1, 2, 0, 0.001].map((value) => draw("meter", { scale: "dB", value }).root.parts.bar.style.width);
    report("meter.dB", widths);
    report("meter.marks", draw("meter", { scale: "dB", value: 0.5 }).root.parts.marks.children.map((m) => m.style.left));
    report("meter.floor", draw("meter", { scale: "dB", minDb: -24, value: 0.1 }).root.parts.bar.style.width);
    report("meter.noPeak", draw("meter", { value: 0.8 }).root.parts.peak.style.display);

    const held = draw("meter", { value: 0.8, peakHold: 1 });
    const peak = held.root.parts.peak;
    const steps = [];
    held.update({ value: 0.2 });
    steps.push(peak.style.left);
    advance(500);
    held.update({ value: 0.3 });
    steps.push(peak.style.left);
    // Held long enough, and no new value since: the peak falls to the level.
    advance(600);
    steps.push(peak.style.left);
    held.update({ value: 0.9 });
    steps.push(peak.style.left);
    report("meter.held", steps);
}
)js";

// One node run produces all the results, and the table of cases then checks them one by one, so a
// new check needs both a report in the script and a row in the table.
TEST(WidgetDrawing, CaptionsBaselinesDecibelsAndHeldPeaks)
{
    // The shell's own lookup decides, with its output discarded. GTEST_SKIP returns from the test
    // here, so a machine without node reports a skip rather than a failure.
    if (std::system("command -v node >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed (Debian package nodejs)";
    zorvane_test::TemporaryFolder folder;
    std::string program = kStandIn;
    // Files load in the order listed, the kit ahead of the three widgets. Dumping the path as a
    // JSON string gives a quoted literal that JavaScript reads back unchanged, even with quotes or
    // backslashes in it.
    for (const char* file : {"js/widget-kit.js", "zorvane/widgets/combobox.js",
                             "zorvane/widgets/genTable.js", "zorvane/widgets/meter.js"})
        program += "load(" + nlohmann::json((kWidgets / file).string()).dump() + ");\n";
    // The checks come last, since draw takes its renderer from what the loads registered. An
    // unregistered type would throw there and end node with an error.
    program += kChecks;
    const fs::path script = folder.path() / "draw.js";
    zorvane_test::writeText(script, program);
    const fs::path printed = folder.path() / "out.txt";
    // The order of the redirections matters: stderr follows stdout into the file only because 2>&1
    // comes after it. A script error is therefore in the text read below. Both paths are quoted
    // for the shell.
    const int status = std::system(("node " + zorvane_test::shellQuoted(script.string()) + " > " +
                                    zorvane_test::shellQuoted(printed.string()) + " 2>&1")
                                       .c_str());
    const std::string out = zorvane_test::readText(printed);
    // An uncaught exception makes node exit with a nonzero status. Stopping here shows its message
    // once instead of a failure for every case.
    ASSERT_EQ(status, 0) << out;

    const struct
    {
        const char* name;
        // This must match JSON.stringify to the character: no spaces after commas, strings in
        // quotes. Fractions are compared to their last digit, so the order of arithmetic counts:
        // 40 / 60 * 100 prints 66.66666666666666, while 40 * 100 / 60 ends in 67. Likewise, -20 dB
        // over a -24 dB floor is 4 / 24 * 100, or 16.666666666666664.
        const char* expected;
    } cases[] = {
        {"combo.caption", R"(["Sample","block","18px"])"},
        {"combo.bare", R"(["none","0"])"},
        // 60 high, the caption's line and its gap above: 42 pixels of curve.
        {"table.caption", R"(["block","42px"])"},
        {"table.silent", R"([["moveTo",3,21],["lineTo",97,21]])"},
        {"table.empty", R"([["moveTo",3,20]])"},
        // A curve across 0 gets a faint line there: from the left edge, halfway down.
        {"table.axis", R"(["moveTo",0,20])"},
        {"meter.linear", R"("50%")"},
        // -20 dB of a -60 dB floor is two thirds; full scale and above fill the bar, silence
        // and what lies below the floor leave it empty.
        {"meter.dB", R"(["66.66666666666666%","100%","100%","0%","0%"])"},
        {"meter.marks", R"(["80%","60%","40%","20%"])"},
        {"meter.floor", R"("16.666666666666664%")"},
        {"meter.noPeak", R"("none")"},
        {"meter.held", R"(["80%","80%","30%","90%"])"},
    };
    // The newline makes the expected value run to the end of its line, so extra output after it
    // fails. The order of the lines doesn't matter, and EXPECT lets the remaining cases run after
    // a mismatch.
    for (const auto& c : cases)
        EXPECT_THAT(out, testing::HasSubstr(std::string(c.name) + " " + c.expected + "\n"))
            << c.name << "\n"
            << out;
}

} // namespace
