// Setters firing every control period, several blocks between idle calls: each idle call sends
// the page one script with at most one message per channel, and the page, running its own
// script in node, holds after every call what the widget list holds, and at the end the last
// values set.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "OpcodeFixtures.h"
#include "PageInNode.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;

struct Case
{
    const char* name;
    std::string widgets;
    std::string instruments;
    std::string score;
    int blocksPerIdle; // blocks of one control period between idle calls
    int idles;
    // What the page holds at the end: JSON pointers into its records by channel.
    json pageHolds;
};

std::string counted(const std::string& body)
{
    return "instr 1\nkN init 0\nkN += 1\n" + body + "endin\n";
}

std::string manySliders(int count)
{
    std::string widgets;
    for (int i = 0; i < count; ++i)
        widgets += std::string(i ? "," : "") + R"({"type": "rotarySlider", "automatable": 0, )" +
                   R"("channel": "w)" + std::to_string(i) + "\"}";
    return widgets;
}

std::string oneNoteEach(int count)
{
    std::string score;
    for (int i = 0; i < count; ++i)
        score += "i2 0 z " + std::to_string(i) + "\n";
    return score;
}

const char* const gain = R"({"type": "rotarySlider", "channel": "gain", "automatable": 0})";
const char* const caption = R"({"type": "label", "channel": "caption", "text": "A"})";

// zorvaneSetValue reports on its 33rd call and every 32nd after it, the init pass being the
// first: in performance passes 32, 64, ... with kN counting them.
const Case cases[] = {
    {"value setter",
     gain,
     counted("zorvaneSetValue \"gain\", kN\n"),
     "i1 0 z\n",
     100,
     10,
     {{"/gain/value", 992}}},
    {"whole widget setter",
     caption,
     counted("zorvaneSet 1, \"caption\", \"order\", kN\n"),
     "i1 0 z\n",
     10,
     10,
     {{"/caption/order", 100}}},
    // The width is set between two values: some idle calls see a whole state and a value
    // after it, others a value and a whole state after it.
    {"value and whole widget on one widget",
     gain,
     counted("zorvaneSetValue \"gain\", kN\nkWide init 0\nkWide = (kN % 32 == 16 ? 1 : 0)\n"
             "zorvaneSet kWide, \"gain\", \"bounds.width\", kN\n"),
     "i1 0 z\n",
     40,
     5,
     {{"/gain/value", 192}, {"/gain/bounds/width", 176}}},
    // caption becomes title in pass 50, after that pass set its text. The page keeps the
    // record it had under the old name with the last state sent under it.
    {"renaming request",
     caption,
     counted("SText sprintfk \"c%d\", kN\nzorvaneSet 1, \"caption\", \"text\", SText\n"
             "kRename init 0\nkRename = (kN == 50 ? 1 : 0)\n"
             "zorvaneSet kRename, \"caption\", \"channel\", \"title\"\n"
             "zorvaneSet 1, \"title\", \"order\", kN\n"),
     "i1 0 z\n",
     20,
     5,
     {{"/caption/text", "c50"},
      {"/title/text", "c50"},
      {"/title/order", 100},
      {"/title/channel", "title"}}},
    {"many widgets",
     manySliders(100),
     "instr 2\nSChannel sprintf \"w%d\", p4\nkN init 0\nkN += 1\n"
     "zorvaneSet 1, SChannel, \"order\", kN\nzorvaneSetValue SChannel, kN\nendin\n",
     oneNoteEach(100),
     8,
     10,
     {{"/w0/order", 80}, {"/w0/value", 64}, {"/w99/order", 80}, {"/w99/value", 64}}},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class PageUpdates : public testing::TestWithParam<Case>
{
};

// The widgets of the list a page can tell apart: a non-empty channel no other widget has.
std::map<std::string, json> byUniqueChannel(const std::vector<json>& widgets)
{
    std::map<std::string, json> found;
    std::map<std::string, int> seen;
    for (const auto& widget : widgets)
    {
        const auto channel = widget.value("channel", json());
        if (!channel.is_string() || channel.get<std::string>().empty())
            continue;
        const auto& name = channel.get_ref<const std::string&>();
        if (++seen[name] == 1)
            found[name] = widget;
        else
            found.erase(name);
    }
    return found;
}

// Opens the editor, loads its page and has it report ready: the host's scripts are then those
// the page got from the moment it was ready, every widget first.
testing::AssertionResult openReadyPage(OpcodeHost& host)
{
    static int parent = 0; // the host's window, for as long as the editor is open
    host.plugin().OpenWindow(&parent);
    if (!host.page().SimulatePageLoaded())
        return testing::AssertionFailure() << "the page did not load";
    host.scripts().clear();
    if (!host.page().SimulateMessage(R"({"command":"zorvaneIsReadyToLoad"})"))
        return testing::AssertionFailure() << "the page's ready message was not taken";
    return testing::AssertionSuccess();
}

TEST_P(PageUpdates, EachIdleCallSendsOneScriptWithTheLatestStateOfEachChangedWidget)
{
    const Case& c = GetParam();
    OpcodeHost host(c.widgets, c.instruments, c.score);
    ASSERT_TRUE(openReadyPage(host));
    ASSERT_FALSE(host.scripts().empty()) << "the page gets every widget when it is ready";

    struct Idle
    {
        size_t scriptsBefore, scriptsAfter;
        std::vector<json> widgets;
    };
    std::vector<Idle> idles;
    for (int i = 0; i < c.idles; ++i)
    {
        for (int block = 0; block < c.blocksPerIdle; ++block)
            host.periods(1);
        const size_t before = host.scripts().size();
        host.idle();
        const auto& widgets = host.plugin().engine.widgets;
        idles.push_back({before, host.scripts().size(), {widgets.begin(), widgets.end()}});
    }

    const PageRun page = runPageInNode(host.scripts());
    ASSERT_EQ(page.failure, "");
    ASSERT_EQ(page.widgetsAfter.size(), host.scripts().size());
    for (size_t i = 0; i < idles.size(); ++i)
    {
        SCOPED_TRACE("idle call " + std::to_string(i + 1));
        const Idle& idle = idles[i];
        // Every idle call here follows requests: one script, one message per channel.
        ASSERT_EQ(idle.scriptsAfter - idle.scriptsBefore, 1u);
        std::map<std::string, int> messages;
        for (const auto& channel : page.posted[idle.scriptsBefore])
            EXPECT_EQ(++messages[channel], 1) << channel << " posted twice";
        EXPECT_FALSE(messages.empty());
        const json& shown = page.widgetsAfter[idle.scriptsAfter - 1];
        for (const auto& [channel, widget] : byUniqueChannel(idle.widgets))
        {
            ASSERT_TRUE(shown.contains(channel)) << channel;
            EXPECT_EQ(shown[channel], widget) << channel;
        }
    }
    const json& last = page.widgetsAfter.back();
    for (const auto& [pointer, value] : c.pageHolds.items())
        EXPECT_EQ(last.value(json::json_pointer(pointer), json()), value) << pointer;
}

INSTANTIATE_TEST_SUITE_P(Setters, PageUpdates, testing::ValuesIn(cases),
                         [](const auto& test) { return caseName(test.param.name); });

// A renderer for the sliders that counts what the page asks of it: its updates and the value
// each drew, by channel, and the writes of a widget's placement (bounds and visibility).
const char* const kCountingRenderer = R"(
const drawn = {};
let placementWrites = 0;
const placement = new Set(["left", "top", "width", "height", "display"]);
window.ZorvanePage.registerWidget({ type: "rotarySlider" }, {
    create() {
        const node = document.createElement("div");
        node.style = new Proxy({}, {
            set(style, name, value) {
                placementWrites += placement.has(name) ? 1 : 0;
                style[name] = value;
                return true;
            },
        });
        return node;
    },
    update(node, props, control) {
        const seen = drawn[control.channel] || (drawn[control.channel] = { updates: 0 });
        ++seen.updates;
        seen.value = props.value;
    },
});
globalThis.pageProbe = () => JSON.parse(JSON.stringify({ drawn, placementWrites }));
)";

// Values set every control period reach the page with every idle call, more often than it
// shows frames: each widget is drawn once a frame with the latest value that came, never
// between frames, and a value leaves the widget's placement unwritten.
TEST(PageFrames, EachWidgetIsDrawnOnceAFrameWithItsLatestValue)
{
    const std::vector<std::string> channels{"a", "b"};
    OpcodeHost host(R"({"type": "rotarySlider", "channel": "a", "automatable": 0},)"
                    R"({"type": "rotarySlider", "channel": "b", "automatable": 0})",
                    counted("zorvaneSetValue \"a\", kN\nzorvaneSetValue \"b\", -kN\n"));
    ASSERT_TRUE(openReadyPage(host));
    std::vector<std::string> scripts{kCountingRenderer};
    scripts.insert(scripts.end(), host.scripts().begin(), host.scripts().end());
    const size_t ready = scripts.size() - 1;

    // Five idle calls a frame, each after a new value of both (the setter reports every 32nd
    // period); the frame's script comes after them.
    constexpr int kFrames = 4, kIdlesPerFrame = 5;
    std::vector<size_t> frames;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        for (int idle = 0; idle < kIdlesPerFrame; ++idle)
        {
            host.scripts().clear();
            host.periods(OpcodeHost::ksmps);
            host.idle();
            ASSERT_EQ(host.scripts().size(), 1u) << "frame " << frame << ", idle call " << idle;
            scripts.push_back(host.scripts().front());
        }
        scripts.push_back("animationFrame()");
        frames.push_back(scripts.size() - 1);
    }

    const PageRun page = runPageInNode(scripts);
    ASSERT_EQ(page.failure, "");
    ASSERT_EQ(page.probes.size(), scripts.size());
    const json& atReady = page.probes[ready];
    for (const auto& channel : channels)
        ASSERT_EQ(atReady["drawn"][channel]["updates"], 1) << channel << ": drawn when made";
    const json placementWrites = atReady["placementWrites"];
    EXPECT_EQ(placementWrites, 5 * channels.size()) << "each widget placed once";

    for (size_t i = ready + 1; i < scripts.size(); ++i)
    {
        SCOPED_TRACE("script " + std::to_string(i));
        const size_t framesSeen = static_cast<size_t>(
            std::count_if(frames.begin(), frames.end(), [&](size_t at) { return at <= i; }));
        const json& probe = page.probes[i];
        EXPECT_EQ(probe["placementWrites"], placementWrites) << "a value moves no widget";
        for (const auto& channel : channels)
        {
            EXPECT_EQ(probe["drawn"][channel]["updates"], 1 + framesSeen) << channel;
            if (std::find(frames.begin(), frames.end(), i) != frames.end())
            {
                EXPECT_EQ(probe["drawn"][channel]["value"], page.widgetsAfter[i][channel]["value"])
                    << channel << ": the frame draws the latest value";
            }
        }
    }
    // Nothing is lost at the end: the last frame drew what the widget list holds.
    size_t checked = 0;
    for (const auto& widget : host.plugin().engine.widgets)
    {
        const auto channel = widget.value("channel", std::string());
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            continue;
        ++checked;
        EXPECT_EQ(page.probes.back()["drawn"][channel]["value"], widget["value"]) << channel;
    }
    EXPECT_EQ(checked, channels.size());
}

// A display faster than the page draws (60 frames a second, a value at every frame) gets a
// drawing at every other frame, at most 30 a second, and the latest value is drawn in the end.
TEST(PageFrames, ThePageDrawsAtMostThirtyTimesASecond)
{
    OpcodeHost host(R"({"type": "rotarySlider", "channel": "a", "automatable": 0})",
                    counted("zorvaneSetValue \"a\", kN\n"));
    ASSERT_TRUE(openReadyPage(host));
    std::vector<std::string> scripts{kCountingRenderer};
    scripts.insert(scripts.end(), host.scripts().begin(), host.scripts().end());
    constexpr int kFrames = 12;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        host.scripts().clear();
        host.periods(OpcodeHost::ksmps);
        host.idle();
        scripts.insert(scripts.end(), host.scripts().begin(), host.scripts().end());
        scripts.push_back("animationFrame(1000 / 60)");
    }
    scripts.push_back("animationFrame(1000)"); // long after the last value

    const PageRun page = runPageInNode(scripts);
    ASSERT_EQ(page.failure, "");
    const json& drawn = page.probes.back()["drawn"]["a"];
    // Drawn when made, then at every other frame of the twelve, then the last value.
    EXPECT_LE(drawn["updates"], 1 + kFrames / 2 + 1);
    EXPECT_GE(drawn["updates"], kFrames / 2);
    EXPECT_EQ(drawn["value"], page.widgetsAfter.back()["a"]["value"]);
}

// A document whose elements count what is written to them: styles, text and attributes. The
// shared widget scripts then run on it as in the editor, with their globals where a page has
// them.
const char* const kCountingDocument = R"(
globalThis.writes = [];
document.createElement = () => {
    const node = { dataset: {}, children: [], attributes: {}, text: "",
        classList: { add() {} }, remove() {}, addEventListener() {}, focus() {},
        appendChild(child) { this.children.push(child); return child; },
        getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; },
        setAttribute(name, value) { writes.push("attribute " + name); this.attributes[name] = String(value); },
        get textContent() { return this.text; },
        set textContent(text) { writes.push("text"); this.text = String(text); },
    };
    node.style = new Proxy({}, {
        set(style, name, value) { writes.push("style " + String(name)); style[name] = value; return true; },
    });
    return node;
};
globalThis.ZorvanePage = window.ZorvanePage;
globalThis.pageProbe = () => { const seen = writes; writes = []; return seen; };
)";

std::string sourceFile(const std::string& path)
{
    std::ifstream in(std::string(ZORVANE_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string widgetMessage(const std::string& channel, const std::string& field)
{
    return "window.postMessage({command: \"widgetUpdate\", channel: \"" + channel + "\", " + field +
           "})";
}

// A slider drawn again writes only what its new value changes, and nothing for the value it
// already shows: the engine would restyle and repaint every write.
TEST(PageFrames, ASliderWritesOnlyWhatItsValueChanged)
{
    const std::vector<std::string> setup{
        kCountingDocument,
        sourceFile("templates/shared/js/widget-kit.js"),
        "globalThis.ZorvaneKit = window.ZorvaneKit",
        sourceFile("templates/shared/zorvane/widgets/hslider.js"),
        widgetMessage("gain", "data: '{\"type\": \"hslider\", \"channel\": \"gain\", "
                              "\"text\": \"Gain\", \"value\": 0.25}'"),
        "animationFrame()"};
    struct Step
    {
        const char* name;
        std::string script;
        std::vector<std::string> writes;
    };
    const std::vector<Step> steps{
        {"the same value", widgetMessage("gain", "value: 0.25"), {}},
        {"a new value",
         widgetMessage("gain", "value: 0.5"),
         {"text", "style width", "style left", "attribute aria-valuenow"}},
        {"the new value again", widgetMessage("gain", "value: 0.5"), {}},
    };
    std::vector<std::string> scripts = setup;
    for (const auto& step : steps)
    {
        scripts.push_back(step.script);
        scripts.push_back("animationFrame()");
    }
    const PageRun page = runPageInNode(scripts);
    ASSERT_EQ(page.failure, "");
    ASSERT_EQ(page.probes.size(), scripts.size());
    EXPECT_THAT(page.probes[setup.size() - 2].get<std::vector<std::string>>(),
                testing::Contains("style background"))
        << "the first draw writes the slider's whole look";
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const size_t frame = setup.size() + 2 * i + 1;
        EXPECT_THAT(page.probes[frame - 1].get<std::vector<std::string>>(), testing::IsEmpty())
            << steps[i].name << ": nothing is written before the frame";
        EXPECT_THAT(page.probes[frame].get<std::vector<std::string>>(),
                    testing::UnorderedElementsAreArray(steps[i].writes))
            << steps[i].name;
    }
}

} // namespace
