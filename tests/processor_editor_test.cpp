// The editor handlers of a real plug-in instance, with the recording web view playing the
// page: the start-up handshake (server, page address, sizing, the push of every widget, the
// flags) and what each page command reaches (host parameter, Csound channels, MIDI).
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IFileChooser.h"
#include "ProcessorFixtures.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;
using iplug::HostDriver;
using nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;

// A page message whose payload is posted as JSON text, as the page does.
std::string pageMessage(const std::string& command, const json& payload = json::object())
{
    return json{{"command", command}, {"obj", payload.dump()}}.dump();
}

std::string stringChannel(CSOUND* csound, const char* name)
{
    char text[512] = {};
    csoundGetStringChannel(csound, name, text);
    return text;
}

// Instrument 2 takes every MIDI note and keeps its number in the channel "lastNote".
constexpr const char* kInstruments = "massign 0, 2\n"
                                     "instr 1\nendin\n"
                                     "instr 2\niNote notnum\nchnset iNote, \"lastNote\"\nendin\n";

class ProcessorEditor : public testing::Test
{
protected:
    ProcessorEditor()
        : product(makeOrchestraCsd(
              // Two forms: the last one sizes the editor; the broken one between them is
              // logged and passed over.
              sectionWith(R"(
              {"type": "rotarySlider", "channel": "gain",
               "range": {"min": 0, "max": 2, "defaultValue": 1, "increment": 0.01, "skew": 1},
               "value": 1},
              {"type": "form", "size": {"width": "wide", "height": 10}},
              {"type": "button", "channel": "bypass", "defaultValue": 0, "min": 0, "max": 1},
              {"type": "label", "channel": "mode", "value": "slow"},
              {"type": "form", "size": {"width": 640, "height": 480}})"),
              kInstruments, "ksmps = 32\nnchnls = 2\n0dbfs = 1\n", "f0 z\ni1 0 z\n", "-n -d -M0"))
    {
        writeDescriptor(product.product, "label", R"({"type": "label", "channel": ""})");
        host = product.host();
    }

    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }
    const json& widget(size_t index) { return plugin().engine.widgets.at(index); }
    double csoundChannel(const char* name)
    {
        return csoundGetControlChannel(plugin().engine.csound, name, nullptr);
    }
    std::string pageUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(zorvaneOf(*host).server.getPort()) +
               "/index.html";
    }
    void open()
    {
        int parent = 0;
        plugin().OpenWindow(&parent);
    }
    // Opens the editor, lets the page load and report ready, and forgets what was recorded.
    void openReadyPage()
    {
        open();
        ASSERT_TRUE(web->SimulatePageLoaded());
        ASSERT_TRUE(web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad")));
        web->scripts.clear();
        host->clearRecords();
    }
    std::string widgetScript(size_t index)
    {
        return zorvane::Engine::getWidgetUpdateScript(
            widget(index).value("channel", ""), zorvane::Engine::serialiseWidget(widget(index)));
    }
    static std::string valueScript(const std::string& channel, float value)
    {
        return zorvane::Engine::getWidgetUpdateScript(channel, value);
    }

    iplug::ScopedRecordingWebView web;
    TestProduct product;
    std::unique_ptr<HostDriver> host;
};

TEST_F(ProcessorEditor, OpeningStartsTheServerClosingStopsItAndItsPageLoadsWithoutScrolling)
{
    EXPECT_FALSE(plugin().server.isStarted()) << "the server waits for the editor";
    open();
    ASSERT_TRUE(plugin().server.isStarted());
    const int port = plugin().server.getPort();
    ASSERT_GT(port, 0);
    // onEditorOpen runs twice per opening, from the web view's creation and once placed; the
    // second asks for the page that is already loading, which goes on undisturbed.
    EXPECT_THAT(web->urls, ElementsAre(pageUrl()));
    EXPECT_THAT(web->scrollFlags, ElementsAre(false, false));

    // Its threads go with the editor; the next one starts it again at the same address.
    plugin().CloseWindow();
    EXPECT_FALSE(plugin().server.isStarted());
    open();
    EXPECT_TRUE(plugin().server.isStarted());
    EXPECT_EQ(plugin().server.getPort(), port) << "a reopened editor's page keeps its address";
    EXPECT_EQ(web->urls.size(), 2u);
    EXPECT_EQ(web->urls.back(), pageUrl());
}

TEST_F(ProcessorEditor, LoadedPageGetsEveryParameterAndTheEditorTakesTheLastFormsSize)
{
    open();
    ASSERT_TRUE(web->SimulatePageLoaded());
    // gain (1 of 0..2) and bypass (0), normalised, in index order.
    EXPECT_THAT(web->scripts,
                ElementsAre(testing::EndsWith("sendParameterValueFromEditor(0, 0.500000);"),
                            testing::EndsWith("sendParameterValueFromEditor(1, 0.000000);")));
    ASSERT_FALSE(web->bounds.empty());
    EXPECT_EQ(web->bounds.back().w, 640);
    EXPECT_EQ(web->bounds.back().h, 480);
    // The editor started at the first form's size, so only the later one asks the host.
    EXPECT_THAT(host->resizeRequests(), ElementsAre(HostDriver::Size{640, 480}));
    EXPECT_EQ(plugin().GetEditorWidth(), 640);
    EXPECT_THAT(product.logText(), testing::HasSubstr("Zorvane VERBOSE: "))
        << "the form with a text width is logged";
}

TEST_F(ProcessorEditor, ReadyPageReceivesEveryWidgetThenItsNumericValue)
{
    open();
    ASSERT_TRUE(web->SimulatePageLoaded());
    web->scripts.clear();
    EXPECT_FALSE(plugin().interfaceLoaded);
    ASSERT_TRUE(web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad")));

    // Widgets in list order: 0 form, 1 gain, 2 broken form, 3 bypass, 4 mode, 5 form. Forms
    // carry an empty channel and are sent too; a text value gets no value script.
    EXPECT_THAT(web->scripts,
                ElementsAre(widgetScript(0), widgetScript(1), valueScript("gain", 1.0f),
                            widgetScript(2), widgetScript(3), widgetScript(4), widgetScript(5)));
    EXPECT_TRUE(plugin().editorReady);
    EXPECT_TRUE(plugin().interfaceLoaded);
}

TEST_F(ProcessorEditor, FlagsFollowSetupCompleteAndClosing)
{
    open();
    ASSERT_TRUE(web->SimulatePageLoaded());
    ASSERT_TRUE(web->SimulateMessage(R"({"command":"zorvaneSetupComplete","obj":"ignored"})"));
    EXPECT_TRUE(plugin().editorReady);
    EXPECT_TRUE(plugin().interfaceLoaded);

    plugin().CloseWindow();
    EXPECT_FALSE(plugin().editorReady);
    EXPECT_TRUE(plugin().interfaceLoaded) << "updates keep reaching the widget list";

    open();
    EXPECT_FALSE(plugin().editorReady) << "until the reopened page reports ready";
    ASSERT_TRUE(web->SimulatePageLoaded());
    ASSERT_TRUE(web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad")));
    EXPECT_TRUE(plugin().editorReady);
}

TEST_F(ProcessorEditor, ParameterChangeReachesTheHostCsoundAndTheWidget)
{
    openReadyPage();
    ASSERT_TRUE(web->SimulateMessage(
        pageMessage("parameterChange", {{"paramIdx", 0}, {"channel", "gain"}, {"value", 0.25}})));
    EXPECT_THAT(host->paramEvents(),
                ElementsAre(HostDriver::ParamEvent{HostDriver::ParamEvent::kBegin, 0, 0.0},
                            HostDriver::ParamEvent{HostDriver::ParamEvent::kInform, 0, 0.25},
                            HostDriver::ParamEvent{HostDriver::ParamEvent::kEnd, 0, 0.0}));
    EXPECT_DOUBLE_EQ(plugin().GetParam(0)->Value(), 0.5);
    EXPECT_DOUBLE_EQ(csoundChannel("gain"), 0.5);
    EXPECT_EQ(widget(1)["value"], 0.5);
    EXPECT_THAT(web->scripts, ElementsAre(valueScript("gain", 0.5f)));

    // An index that is no host parameter, and the channel-only form, change nothing.
    host->clearRecords();
    ASSERT_TRUE(
        web->SimulateMessage(pageMessage("parameterChange", {{"paramIdx", 7}, {"value", 1}})));
    ASSERT_TRUE(web->SimulateMessage(
        pageMessage("parameterChange", {{"paramIdx", -1}, {"channel", "gain"}, {"value", 1.5}})));
    EXPECT_THAT(host->paramEvents(), IsEmpty());
    EXPECT_DOUBLE_EQ(csoundChannel("gain"), 0.5);
}

TEST_F(ProcessorEditor, ADragIsOneGestureForTheHost)
{
    openReadyPage();
    const auto change = [&](double value)
    {
        return web->SimulateMessage(pageMessage(
            "parameterChange", {{"paramIdx", 0}, {"channel", "gain"}, {"value", value}}));
    };
    ASSERT_TRUE(web->SimulateMessage(pageMessage("parameterGestureBegin", {{"paramIdx", 0}})));
    ASSERT_TRUE(change(0.25));
    ASSERT_TRUE(change(0.5));
    ASSERT_TRUE(web->SimulateMessage(pageMessage("parameterGestureEnd", {{"paramIdx", 0}})));
    using Event = HostDriver::ParamEvent;
    EXPECT_THAT(host->paramEvents(),
                ElementsAre(Event{Event::kBegin, 0, 0.0}, Event{Event::kInform, 0, 0.25},
                            Event{Event::kInform, 0, 0.5}, Event{Event::kEnd, 0, 0.0}));
    EXPECT_DOUBLE_EQ(csoundChannel("gain"), 1.0);
}

TEST_F(ProcessorEditor, AutomationInsideTheAudioCallReachesThePageAtTheNextIdle)
{
    openReadyPage();
    host->automate(0, 0.25);
    host->process({}, 32);
    EXPECT_THAT(web->scripts, IsEmpty()) << "the audio thread sends nothing";
    host->idle();
    EXPECT_THAT(web->scripts,
                testing::IsSupersetOf({valueScript("gain", 0.5f),
                                       std::string("if (typeof sendParameterValueFromEditor !== "
                                                   "\"undefined\") "
                                                   "sendParameterValueFromEditor(0, 0.250000);")}));
    EXPECT_EQ(widget(1)["value"], 0.5);
}

TEST_F(ProcessorEditor, TextAndChosenFilesReachCsoundStringChannels)
{
    auto chooser = std::make_shared<iplug::ScriptedFileChooser>();
    chooser->AddChoice("/tmp/some dir/loop.wav");
    chooser->AddCancel();
    iplug::IFileChooser::SetFileChooser(chooser);
    openReadyPage();
    CSOUND* csound = plugin().engine.csound;

    ASSERT_TRUE(web->SimulateMessage(pageMessage(
        "parameterChange", {{"channelType", "string"}, {"channel", "mode"}, {"value", "fast"}})));
    EXPECT_EQ(stringChannel(csound, "mode"), "fast");

    ASSERT_TRUE(web->SimulateMessage(pageMessage("fileOpen", {{"channel", "sample"}})));
    EXPECT_EQ(stringChannel(csound, "sample"), "/tmp/some dir/loop.wav");
    ASSERT_TRUE(web->SimulateMessage(pageMessage("fileOpen", {{"channel", "sample"}})));
    EXPECT_EQ(stringChannel(csound, "sample"), "") << "a cancelled panel empties the channel";
    iplug::IFileChooser::SetFileChooser(nullptr);
}

TEST_F(ProcessorEditor, PageMidiPlaysInCsoundInTheNextBlock)
{
    openReadyPage();
    ASSERT_TRUE(web->SimulateMessage(
        pageMessage("midiMessage", {{"statusByte", 144}, {"dataByte1", 61}, {"dataByte2", 100}})));
    EXPECT_EQ(csoundChannel("lastNote"), 0.0);
    // ProcessMidiMsg sees it before the next block's audio (it passes MIDI on to the host)...
    host->process({}, 32);
    ASSERT_EQ(host->midiOutput().size(), 1u);
    EXPECT_EQ(host->midiOutput()[0].mData1, 61);
    // ...and Csound plays it in its next performance step.
    host->process({}, 32);
    EXPECT_EQ(csoundChannel("lastNote"), 61.0);
}

TEST(ProcessorEditorWithoutCsound, OpeningLoadsNoPageAndMessagesChangeNothing)
{
    iplug::ScopedRecordingWebView web;
    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\n  this does not compile\n"));
    auto plugin = product.make();
    int parent = 0;
    plugin->OpenWindow(&parent);
    EXPECT_EQ(web->openCount, 1) << "the window side still opens";
    EXPECT_THAT(web->urls, IsEmpty());
    EXPECT_FALSE(plugin->server.isStarted());
    web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad"));
    EXPECT_FALSE(plugin->interfaceLoaded);
    EXPECT_THAT(web->scripts, IsEmpty());
}

} // namespace
