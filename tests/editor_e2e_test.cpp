// The editor end to end: a real plug-in instance with its Csound, driven by the host driver,
// and the product's page in the web view helper, shown in an X11 window of a private X server
// and loaded from the plug-in's own server. The page
// is worked through its own input handlers; results are read back with probe scripts that
// post a test-only command, which the instance under test keeps for the test.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ScopedProduct.h"
#include "XvfbServer.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneProcessor.h"
#include "host/HostDriver.h"
#include "webview/HelperWebViewBackend.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "IPlugLog.h"

namespace
{

namespace fs = std::filesystem;
using iplug::HostDriver;
using nlohmann::json;
using testing::Contains;

constexpr const char* kProbeCommand = "e2eProbe";
// Bounds for a page that never gets there, not measures of one that does: a loaded machine
// never reaches them.
constexpr auto kStartDeadline = std::chrono::seconds(120);
constexpr auto kDeadline = std::chrono::seconds(60);

// The plug-in as the host loads it, except that probe replies from the page are kept here
// instead of reaching the page protocol.
class ObservedProcessor : public ZorvaneProcessor
{
public:
    ObservedProcessor() : ZorvaneProcessor(iplug::InstanceInfo{}) {}

    void OnMessageFromWebView(const char* jsonText) override
    {
        const json message = json::parse(jsonText, nullptr, false);
        const bool isObject = message.is_object();
        const auto command = isObject ? message.find("command") : message.end();
        if (isObject && command != message.end() && command->is_string())
        {
            if (*command == kProbeCommand)
            {
                probes.push_back(json::parse(message.value("obj", ""), nullptr, false));
                return;
            }
            pageCommands.push_back(*command);
        }
        ZorvaneProcessor::OnMessageFromWebView(jsonText);
    }

    std::vector<json> probes;
    std::vector<std::string> pageCommands;
};

// The Tremolo example, copied whole, or with its CSD replaced by a variant that uses the same
// widget scripts and page.
void installTremoloFiles(const zorvane_test::ScopedProduct& product, bool keepCsd)
{
    const fs::path source = fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo";
    fs::copy(source, product.productDir(), fs::copy_options::recursive);
    if (!keepCsd)
        fs::remove(fs::path(product.productDir()) / "Tremolo.csd");
}

// A small product on the Tremolo page: a gain slider, a status label and a keyboard. Notes
// keep their number and velocity in "lastNote" and "lastVelocity"; each new value of the
// channel "cue" makes the orchestra retitle the label and widen the slider.
constexpr const char* kCueCsd = R"(<CsoundSynthesizer>
<CsOptions>
-n -d -M0
</CsOptions>
<Zorvane>
[
    {"type": "form", "caption": "Cues", "size": {"width": 540, "height": 240},
     "pluginId": "Cues", "channelConfig": "2-2"},
    {"type": "hslider", "channel": "gain", "text": "Gain",
     "bounds": {"left": 20, "top": 20, "width": 320, "height": 44},
     "range": {"min": 0, "max": 2, "defaultValue": 1, "skew": 1, "increment": 0.01}, "value": 1},
    {"type": "label", "channel": "status", "text": "Idle",
     "bounds": {"left": 20, "top": 80, "width": 500, "height": 24}},
    {"type": "keyboard", "bounds": {"left": 20, "top": 120, "width": 500, "height": 90},
     "lowestNote": 48, "octaves": 3}
]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
0dbfs = 1
massign 0, 2

instr 1
    kGain chnget "gain"
    aL, aR ins
    outs aL * kGain, aR * kGain
endin

instr 2
    iNote notnum
    iVelocity veloc 0, 127
    chnset iNote, "lastNote"
    chnset iVelocity, "lastVelocity"
endin

instr 3
    kLast init 0
    kCue chnget "cue"
    kFire = (kCue != kLast ? 1 : 0)
    kLast = kCue
    Status sprintfk "Cue %d", kCue
    zorvaneSet kFire, "status", "text", Status
    zorvaneSet kFire, "gain", "bounds.width", 200 + kCue
endin
</CsInstruments>
<CsScore>
i 1 0 z
i 3 0 z
</CsScore>
</CsoundSynthesizer>
)";

// Script text for a JavaScript string literal.
std::string jsString(const std::string& text)
{
    return json(text).dump();
}

// The host's window the editor is shown in: a plain X11 window.
class ParentWindow
{
public:
    explicit ParentWindow(const std::string& displayName)
        : display(XOpenDisplay(displayName.c_str()))
    {
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0,
                                     0x202020);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~ParentWindow()
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    void* handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
    Display* display = nullptr;
    Window window = 0;
};

class EditorEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite() { xServer = std::make_unique<vst3host::XvfbServer>(); }
    static void TearDownTestSuite() { xServer.reset(); }

    void SetUp() override
    {
        if (!xServer->ok())
            GTEST_SKIP() << "no X server for the editor: " << xServer->reason();
        setenv("DISPLAY", xServer->display().c_str(), 1);
        parent = std::make_unique<ParentWindow>(xServer->display());
        ASSERT_NE(parent->display, nullptr);
        iplug::HelperWebViewSettings settings;
        settings.executable = std::string(ZORVANE_BINARY_DIR) + "/module/zorvane-webview";
        iplug::IWebView::SetBackendFactory(iplug::HelperWebViewBackend::Factory(settings));
    }
    void TearDown() override
    {
        host.reset();
        parent.reset();
        iplug::IWebView::SetBackendFactory(nullptr);
    }

    // Makes the instance, opens its editor and waits for the page to report ready.
    void openEditor()
    {
        host = std::make_unique<HostDriver>(std::make_unique<ObservedProcessor>());
        host->setProcessing(48000, 256);
        ASSERT_EQ(plugin().engine.compileResult, 0) << "the product's CSD runs";
        plugin().OpenWindow(parent->handle());
        ASSERT_TRUE(plugin().HasWebView()) << "the web view was made";
        ASSERT_TRUE(runUntil([&] { return plugin().interfaceLoaded && !plugin().IsLoading(); },
                             kStartDeadline))
            << "the page never reported ready";
    }

    ObservedProcessor& plugin() { return static_cast<ObservedProcessor&>(host->plugin()); }
    double csoundChannel(const char* name)
    {
        return csoundGetControlChannel(plugin().engine.csound, name, nullptr);
    }

    // Runs the host as it runs a plug-in, one audio block and one idle call every 20 ms, until
    // done() holds or the deadline passes.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::steady_clock::duration limit = kDeadline)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            host->process({}, 256);
            midiSeen.insert(midiSeen.end(), host->midiOutput().begin(), host->midiOutput().end());
            host->idle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Evaluates a JavaScript expression (a promise is awaited) in the page and returns its
    // value as JSON; {"error": ...} when it threw, null when no answer came.
    json evaluate(const std::string& expression)
    {
        const int id = ++probeCount;
        const std::string script = "(async () => { let value; try { value = await (" + expression +
                                   "); } catch (error) { value = {error: String(error)}; }"
                                   " IPlugSendMsg({command: '" +
                                   kProbeCommand +
                                   "', obj: JSON.stringify({id: " + std::to_string(id) +
                                   ", value: value ?? null})}); })()";
        json answer;
        auto arrived = [&]
        {
            for (const auto& probe : plugin().probes)
                if (probe.is_object() && probe.value("id", 0) == id)
                {
                    answer = probe["value"];
                    return true;
                }
            return false;
        };
        plugin().EvaluateJavaScript(script.c_str());
        runUntil(arrived);
        return answer;
    }

    // Evaluates the expression until its value is expected (the page applies some updates
    // asynchronously); returns the last value seen.
    json evaluateUntil(const std::string& expression, const json& expected)
    {
        json value;
        runUntil(
            [&]
            {
                value = evaluate(expression);
                return value == expected;
            });
        return value;
    }

    static inline std::unique_ptr<vst3host::XvfbServer> xServer;
    std::unique_ptr<ParentWindow> parent;
    std::unique_ptr<HostDriver> host;
    std::vector<iplug::IMidiMsg> midiSeen;
    int probeCount = 0;
};

// What the page shows for a channel: the widget type it keeps and whether its element is in
// the document.
std::string widgetProbe(const std::string& channel)
{
    return "(() => { const w = ZorvanePage.widget(" + jsString(channel) +
           "); const e = document.querySelector('[data-channel=' + JSON.stringify(" +
           jsString(channel) +
           ") + ']'); return {type: w ? w.props.type : null, shown: !!e && e.isConnected}; })()";
}

// Presses the pointer at the middle of the element the selector finds, moved by fraction of
// its width from its left edge, then releases it; returns false when nothing matches.
std::string clickScript(const std::string& selector, double fraction)
{
    return "(() => { const e = document.querySelector(" + jsString(selector) +
           "); if (!e) return false; const b = e.getBoundingClientRect();"
           " const at = {clientX: b.left + b.width * " +
           std::to_string(fraction) +
           ", clientY: b.top + b.height / 2, button: 0, pointerId: 1, pointerType: 'mouse',"
           " isPrimary: true, bubbles: true};"
           " e.dispatchEvent(new PointerEvent('pointerdown', {...at, buttons: 1}));"
           " e.dispatchEvent(new PointerEvent('pointerup', {...at, buttons: 0}));"
           " return true; })()";
}

TEST_F(EditorEndToEnd, PageComesFromThePluginsServerReportsReadyAndShowsEveryWidget)
{
    zorvane_test::ScopedProduct product("Tremolo");
    installTremoloFiles(product, true);
    openEditor();

    EXPECT_THAT(plugin().pageCommands, Contains("zorvaneIsReadyToLoad"));
    EXPECT_EQ(evaluate("location.href"),
              "http://127.0.0.1:" + std::to_string(plugin().server.getPort()) + "/index.html");
    // Sized to the form from the start (the host never had to be asked to resize), and the
    // page got that size.
    EXPECT_EQ(plugin().GetEditorWidth(), 540);
    EXPECT_EQ(plugin().GetEditorHeight(), 360);
    EXPECT_TRUE(host->resizeRequests().empty());
    EXPECT_EQ(evaluateUntil("[innerWidth, innerHeight]", json{540, 360}), json({540, 360}));

    int shown = 0;
    for (const auto& widget : plugin().engine.widgets)
    {
        const std::string channel = widget.value("channel", "");
        if (channel.empty())
            continue; // the form
        const json expected = {{"type", widget["type"]}, {"shown", true}};
        EXPECT_EQ(evaluateUntil(widgetProbe(channel), expected), expected) << channel;
        ++shown;
    }
    EXPECT_GE(shown, 9) << "every Tremolo widget has a channel";

    // Values arrived too: the page shows the widgets' values and the host parameters'.
    EXPECT_EQ(evaluateUntil("document.querySelector('[data-channel=gain]')"
                            ".getAttribute('aria-valuenow')",
                            "1"),
              "1");
    EXPECT_EQ(evaluateUntil("document.querySelector('[data-channel=rate]')"
                            ".getAttribute('aria-valuenow')",
                            "4"),
              "4");
    EXPECT_EQ(evaluateUntil("Number(document.querySelector('[data-channel=shapes]')"
                            ".dataset.points)",
                            48),
              48);
}

TEST_F(EditorEndToEnd, SliderDraggedInThePageMovesTheHostParameterAndTheCsoundChannel)
{
    zorvane_test::ScopedProduct product("Tremolo");
    installTremoloFiles(product, true);
    openEditor();
    ASSERT_EQ(plugin().engine.parameterChannels.at(0).channel, "gain");
    ASSERT_EQ(evaluateUntil(widgetProbe("gain"), {{"type", "hslider"}, {"shown", true}}),
              json({{"type", "hslider"}, {"shown", true}}));
    host->clearRecords();

    // Three quarters along the track of a 0 to 2 slider: 1.5.
    ASSERT_EQ(evaluate(clickScript("[data-channel=gain] .zorvane-track", 0.75)), true);
    EXPECT_TRUE(runUntil([&] { return csoundChannel("gain") == 1.5; }))
        << "gain reads " << csoundChannel("gain");
    EXPECT_DOUBLE_EQ(plugin().GetParam(0)->Value(), 1.5);
    EXPECT_THAT(host->paramEvents(),
                Contains(HostDriver::ParamEvent{HostDriver::ParamEvent::kInform, 0, 0.75}));
    EXPECT_EQ(plugin().engine.widgets.at(1)["value"], 1.5);
    EXPECT_EQ(evaluateUntil("document.querySelector('[data-channel=gain]')"
                            ".getAttribute('aria-valuenow')",
                            "1.5"),
              "1.5");
}

// Presses the pointer on the element the selector finds at the first fraction of its width,
// moves it through the others and releases it at the last; false when nothing matches.
std::string dragScript(const std::string& selector, const std::vector<double>& fractions)
{
    std::string list;
    for (const double f : fractions)
        list += (list.empty() ? "" : ", ") + std::to_string(f);
    return "(() => { const e = document.querySelector(" + jsString(selector) +
           "); if (!e) return false; const b = e.getBoundingClientRect();"
           " const at = (f, buttons) => ({clientX: b.left + b.width * f,"
           " clientY: b.top + b.height / 2, button: 0, buttons, pointerId: 1,"
           " pointerType: 'mouse', isPrimary: true, bubbles: true});"
           " const path = [" +
           list +
           "]; e.dispatchEvent(new PointerEvent('pointerdown', at(path[0], 1)));"
           " for (const f of path.slice(1)) e.dispatchEvent(new PointerEvent('pointermove',"
           " at(f, 1)));"
           " e.dispatchEvent(new PointerEvent('pointerup', at(path[path.length - 1], 0)));"
           " return true; })()";
}

TEST_F(EditorEndToEnd, OneDragIsOneHostGestureAndAutomationMovesTheSlider)
{
    zorvane_test::ScopedProduct product("Tremolo");
    installTremoloFiles(product, true);
    openEditor();
    ASSERT_EQ(evaluateUntil(widgetProbe("gain"), {{"type", "hslider"}, {"shown", true}}),
              json({{"type", "hslider"}, {"shown", true}}));
    host->clearRecords();

    ASSERT_EQ(evaluate(dragScript("[data-channel=gain] .zorvane-track", {0.2, 0.3, 0.4, 0.5})),
              true);
    EXPECT_TRUE(runUntil([&] { return csoundChannel("gain") == 1.0; }))
        << "gain reads " << csoundChannel("gain");
    ASSERT_TRUE(runUntil(
        [&]
        {
            const auto& events = host->paramEvents();
            return !events.empty() && events.back().kind == HostDriver::ParamEvent::kEnd;
        }));
    using Event = HostDriver::ParamEvent;
    const auto& events = host->paramEvents();
    ASSERT_GE(events.size(), 6u) << "begin, the four positions, end";
    EXPECT_EQ(events.front(), (Event{Event::kBegin, 0, 0.0}));
    EXPECT_EQ(events.back(), (Event{Event::kEnd, 0, 0.0}));
    int informs = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i)
    {
        EXPECT_EQ(events[i].kind, Event::kInform) << i;
        informs += events[i].kind == Event::kInform ? 1 : 0;
    }
    EXPECT_EQ(informs, 4);
    EXPECT_EQ(events[events.size() - 2], (Event{Event::kInform, 0, 0.5}));

    // Automation that arrives inside the audio call moves the slider in the page.
    host->automate(0, 0.25);
    EXPECT_EQ(evaluateUntil("document.querySelector('[data-channel=gain]')"
                            ".getAttribute('aria-valuenow')",
                            "0.5"),
              "0.5");
}

TEST_F(EditorEndToEnd, ZorvaneSetInTheOrchestraChangesTheWidgetsInThePage)
{
    zorvane_test::ScopedProduct product("Cues");
    installTremoloFiles(product, false);
    product.writeCsd(kCueCsd);
    openEditor();
    const std::string label = "document.querySelector('[data-channel=status]').textContent";
    const std::string width = "document.querySelector('[data-channel=gain]').style.width";
    ASSERT_EQ(evaluateUntil(label, "Idle"), "Idle");
    ASSERT_EQ(evaluate(width), "320px");

    csoundSetControlChannel(plugin().engine.csound, "cue", 3);
    EXPECT_EQ(evaluateUntil(label, "Cue 3"), "Cue 3");
    EXPECT_EQ(evaluateUntil(width, "203px"), "203px");
    // The widget list agrees, so a reloaded page would show the same.
    EXPECT_EQ(plugin().engine.widgets.at(2)["text"], "Cue 3");
    EXPECT_EQ(plugin().engine.widgets.at(1)["bounds"]["width"], 203);
}

TEST_F(EditorEndToEnd, KeyPressedOnThePageKeyboardPlaysANoteInCsound)
{
    zorvane_test::ScopedProduct product("Cues");
    installTremoloFiles(product, false);
    product.writeCsd(kCueCsd);
    openEditor();
    ASSERT_EQ(evaluateUntil("document.querySelectorAll('[data-note]').length", 36), 36);

    ASSERT_EQ(evaluate(clickScript("[data-note='61']", 0.5)), true);
    EXPECT_TRUE(runUntil([&] { return csoundChannel("lastNote") == 61; }))
        << "lastNote reads " << csoundChannel("lastNote");
    EXPECT_NEAR(csoundChannel("lastVelocity"), 100, 1e-6);

    // The note went through the plug-in's MIDI path: on, then off when the key was released.
    EXPECT_TRUE(runUntil([&] { return midiSeen.size() >= 2; }));
    ASSERT_GE(midiSeen.size(), 2u);
    EXPECT_EQ(midiSeen[0].mStatus, 0x90);
    EXPECT_EQ(midiSeen[0].mData1, 61);
    EXPECT_EQ(midiSeen[1].mStatus, 0x80);
    EXPECT_EQ(midiSeen[1].mData1, 61);
}

// A loopback port that takes connections and never answers: a load from it never ends.
class SilentServer
{
public:
    SilentServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (const int fd : accepted)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Takes what has connected since the last call; returns how many requests came in all.
    size_t acceptWaiting()
    {
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            accepted.push_back(fd);
        return accepted.size();
    }

    int listener = -1;
    int port = 0;
    std::vector<int> accepted;
};

class BarePage : public iplug::IWebView
{
public:
    void OnWebViewReady() override {}
    void OnWebContentLoaded() override { loaded = true; }
    void OnMessageFromWebView(const char*) override {}
    bool loaded = false;
};

TEST_F(EditorEndToEnd, APageWhoseLoadNeverEndsIsRequestedOnceMoreThenGivenUpWithARecord)
{
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    std::vector<std::string> records;
    std::mutex recordsMutex;
    iplug::SetLogSink(
        [&](const std::string& message)
        {
            std::lock_guard<std::mutex> lock(recordsMutex);
            records.push_back(message);
        });
    auto recorded = [&](const std::string& text)
    {
        std::lock_guard<std::mutex> lock(recordsMutex);
        return std::any_of(records.begin(), records.end(),
                           [&](const std::string& record)
                           { return record.find(text) != std::string::npos; });
    };

    iplug::HelperWebViewSettings settings;
    settings.executable = std::string(ZORVANE_BINARY_DIR) + "/module/zorvane-webview";
    settings.loadTimeout = std::chrono::milliseconds(1500);
    iplug::IWebView::SetBackendFactory(iplug::HelperWebViewBackend::Factory(settings));
    {
        BarePage page;
        page.OpenWebView(nullptr, 0, 0, 320, 200);
        page.EmbedWebView(parent->handle());
        page.LoadURL(("http://127.0.0.1:" + std::to_string(silent.port) + "/index.html").c_str());
        const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
        while (!recorded("again; the editor stays empty") &&
               std::chrono::steady_clock::now() < deadline)
        {
            page.PollWebView();
            silent.acceptWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(recorded("did not load within 1500 ms; loading it again"));
        EXPECT_TRUE(recorded("did not load within 1500 ms again; the editor stays empty"));
        EXPECT_GE(silent.acceptWaiting(), 2u) << "the page was requested a second time";
        EXPECT_FALSE(page.loaded);
        page.CloseWebView();
    }
    iplug::SetLogSink(nullptr);
}

} // namespace
