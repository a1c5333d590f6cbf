// Hot reload in a host: an instance whose form has "hotReload": 1 rebuilds its Csound from the
// changed CSD and reloads its page, keeping parameter values and string channels; without the
// key, or when the host parameters would change, it logs once that a reload is pending.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ProcessorIdentity.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

using namespace zorvane_test;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// The payload is turned into text first and then stored as a string, so "obj" holds JSON within
// JSON and the receiver has to parse twice.
std::string pageMessage(const std::string& command, const json& payload = json::object())
{
    return json{{"command", command}, {"obj", payload.dump()}}.dump();
}

// A product whose orchestra writes "level" times the "gain" parameter to "out" and copies the
// string channel "mode" to "modeSeen".
std::string productCsd(const std::string& form, double level, const std::string& labelText)
{
    // The form text is put inside the form object, right after "size", so it is either empty or
    // starts with a comma. It may also close that object and open another widget, whose last brace
    // is then the one supplied here.
    return makeOrchestraCsd(
        R"([{"type": "form", "size": {"width": 300, "height": 200})" + form + R"(},
            {"type": "rotarySlider", "channel": "gain",
             "range": {"min": 0, "max": 2, "defaultValue": 1, "increment": 0.01, "skew": 1},
             "value": 1},
            {"type": "label", "channel": "mode", "text": ")" +
            labelText + R"("}])",
        "instr 1\nkGain chnget \"gain\"\nchnset kGain * " + std::to_string(level) +
            ", \"out\"\nSMode chnget \"mode\"\nchnset SMode, \"modeSeen\"\nendin\n");
}

// make() has to come first in a test, since plugin() and the channel readers use host, which is
// null until then.
class HotReload : public testing::Test
{
protected:
    void make(const std::string& form)
    {
        product = std::make_unique<TestProduct>(productCsd(form, 1, "first"));
        // The label's descriptor has to be on disk before the instance is made from the CSD that
        // uses it.
        writeDescriptor(product->product, "label", R"({"type": "label", "channel": ""})");
        host = product->host();
        host->setProcessing(48000, 32);
        // The 64 frames are two blocks of 32, so the orchestra has run before a test reads its
        // channels.
        host->process({}, 64);
    }
    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }
    double channel(const char* name)
    {
        // The pointer is fetched anew on each call because a reload puts another Csound in its
        // place.
        return csoundGetControlChannel(plugin().engine.csound, name, nullptr);
    }
    std::string stringChannel(const char* name)
    {
        // The buffer starts as zeros, so it reads as an empty string if nothing is copied into it.
        char text[256] = {};
        csoundGetStringChannel(plugin().engine.csound, name, text);
        return text;
    }
    // The author saves a new version of the CSD.
    void edit(const std::string& form, double level, const std::string& labelText)
    {
        product->product.writeCsd(productCsd(form, level, labelText));
    }
    // Moves gain to 1.5 from the page and sets the string channel.
    void setFromThePage()
    {
        int parent = 0;
        plugin().OpenWindow(&parent);
        ASSERT_TRUE(web->SimulatePageLoaded());
        ASSERT_TRUE(web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad")));
        // The page sends the position within the range, not the value itself: 0.75 of 0 to 2 is
        // 1.5, as a skew of 1 keeps the scale linear.
        ASSERT_TRUE(web->SimulateMessage(pageMessage(
            "parameterChange", {{"paramIdx", 0}, {"channel", "gain"}, {"value", 0.75}})));
        // A string channel is no host parameter, so the message has no index and goes by the
        // channel's name.
        ASSERT_TRUE(web->SimulateMessage(
            pageMessage("parameterChange",
                        {{"channelType", "string"}, {"channel", "mode"}, {"value", "fast"}})));
        // The orchestra copies its inputs to "out" and "modeSeen" only while it runs, so the new
        // values show after further blocks. The level is still 1 here, which makes "out" equal to
        // the gain.
        host->process({}, 64);
        ASSERT_EQ(channel("out"), 1.5);
        ASSERT_EQ(stringChannel("modeSeen"), "fast");
    }

    // Members are destroyed in reverse order: the host goes first, then the product it was made
    // from, and last the recorder of the web view.
    iplug::ScopedRecordingWebView web;
    std::unique_ptr<TestProduct> product;
    std::unique_ptr<iplug::HostDriver> host;
};

TEST_F(HotReload, FormThatAllowsItRebuildsCsoundAndReloadsThePageKeepingValues)
{
    make(R"(, "hotReload": 1)");
    setFromThePage();
    // These are taken before the edit below, which gives the form another pluginId and caption.
    const auto classId = getProcessorUID().uid;
    const std::string name = plugin().GetConfig().pluginName;
    const int classWord = plugin().GetConfig().uniqueID;
    CSOUND* before = plugin().engine.csound;
    const size_t loads = web->urls.size();

    plugin().reloadIfProductChanged();
    EXPECT_EQ(plugin().engine.csound, before) << "nothing changed yet";

    edit(R"(, "hotReload": 1, "pluginId": "Othr", "caption": "Other")", 2, "second");
    plugin().reloadIfProductChanged();
    EXPECT_NE(plugin().engine.csound, before);
    EXPECT_EQ(plugin().engine.compileResult, 0);
    host->process({}, 64);
    // The new level is 2 and the gain was kept at 1.5, so the product is 3. A gain put back to its
    // default of 1 would give 2.
    EXPECT_EQ(channel("out"), 3.0) << "the new orchestra, with gain still 1.5";
    EXPECT_EQ(stringChannel("modeSeen"), "fast");
    EXPECT_DOUBLE_EQ(plugin().GetParam(0)->Value(), 1.5);
    // Widget 0 is the form, 1 the slider and 2 the label. The slider has the live 1.5 in place of
    // the 1 in the CSD, while the label's text comes from the edited file.
    EXPECT_EQ(plugin().engine.widgets.at(1)["value"], 1.5);
    EXPECT_EQ(plugin().engine.widgets.at(2)["text"], "second");
    ASSERT_EQ(web->urls.size(), loads + 1) << "the page is loaded again";
    EXPECT_EQ(web->urls.back(), web->urls.front());
    EXPECT_THAT(product->logText(),
                HasSubstr("EngineProduct.csd changed on disk: Csound rebuilt, the page "
                          "reloaded; parameter values and string channels kept"));

    // The reloaded page gets the widgets as they are now.
    web->scripts.clear();
    // The scripts are cleared above because an update sent before the reload could otherwise
    // satisfy this check.
    ASSERT_TRUE(web->SimulatePageLoaded());
    ASSERT_TRUE(web->SimulateMessage(pageMessage("zorvaneIsReadyToLoad")));
    EXPECT_THAT(web->scripts,
                testing::Contains(zorvane::Engine::getWidgetUpdateScript("gain", 1.5f)));

    // The class ID and name a host indexed stay those the instance was made with, though the
    // CSD now names others.
    EXPECT_NE(getProcessorUID().uid, classId);
    // getProcessorUID() follows the edited CSD and gives a new ID, while the configuration of the
    // running instance must not move.
    EXPECT_EQ(plugin().GetConfig().pluginName, name);
    EXPECT_EQ(plugin().GetConfig().uniqueID, classWord);
}

TEST_F(HotReload, WithoutTheKeyOrWithOtherParametersAReloadIsPendingAndLoggedOnce)
{
    const struct
    {
        std::string name;
        std::string form;
        // In the second case this text ends the form early and adds a slider "extra", so the
        // product would have two parameters where the host knows one.
        std::string editedForm;
        std::string why;
    } cases[] = {
        {"no key", "", "", "the form has no \"hotReload\": 1"},
        {"parameters change", R"(, "hotReload": 1)",
         R"(, "hotReload": 1}, {"type": "rotarySlider", "channel": "extra",
          "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.01, "skew": 1})",
         "its host parameters differ from those the host knows"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        make(c.form);
        CSOUND* before = plugin().engine.csound;
        edit(c.editedForm, 2, "second");
        plugin().reloadIfProductChanged();
        // The second save is a further change on disk, so it would give a second record if each
        // change were logged.
        edit(c.editedForm, 3, "third");
        plugin().reloadIfProductChanged();
        EXPECT_EQ(plugin().engine.csound, before);
        const std::string record = "EngineProduct.csd changed on disk; " + c.why +
                                   ": the product takes the change up when the host loads it "
                                   "again";
        const std::string log = product->logText();
        EXPECT_THAT(log, HasSubstr(record));
        // The first and the last position are equal only if the record occurs once; the check
        // above rules out that both are npos.
        EXPECT_EQ(log.find(record), log.rfind(record)) << "logged once";
        // The host has to go before its product. Without this, make() in the next round would
        // replace the product while the old host was still alive.
        host.reset();
        product.reset();
    }
}

} // namespace
