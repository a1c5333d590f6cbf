// Csound setup and the instance's life: options, the reserved channel, host parameters made
// from automatable widgets, the silent state and the construction failure.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugRecords.h"
#include "ProcessorFixtures.h"
#include "WidgetDescriptorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneUtils.h"

namespace
{

using namespace zorvane_test;
using testing::HasSubstr;
using testing::Not;

// Copies the stereo input to the output, so a test can follow a single impulse through Csound.
const std::string passThrough = "instr 1\na1, a2 ins\nouts a1, a2\nendin\n";

// The zeroed buffer must be large enough for the whole text, since the call is given no length;
// CSD_PATH holds a directory path.
std::string stringChannel(CSOUND* csound, const char* name)
{
    char text[4096] = {};
    csoundGetStringChannel(csound, name, text);
    return text;
}

// The null argument declines the error code, so a failed read is not reported separately from the
// value.
double controlChannel(CSOUND* csound, const char* name)
{
    return csoundGetControlChannel(csound, name, nullptr);
}

TEST(EngineSetup, CsoundRunsAtTheFrameworkRateWithTheConnectedChannelCounts)
{
    // The orchestra asks for 44100 Hz on purpose, so that the 48000 Hz expected below can come
    // from the framework alone. The form's 1-2 agrees with one input and two output channels.
    TestProduct product(makeOrchestraCsd(R"([{"type": "form", "channelConfig": "1-2"}])",
                                         "instr 1\nendin\n",
                                         "sr = 44100\nksmps = 32\nnchnls = 2\nnchnls_i = 1\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    CSOUND* csound = plugin->engine.csound;
    EXPECT_EQ(plugin->engine.compileResult, 0);
    EXPECT_EQ(plugin->engine.sampleRate, 48000.0);
    EXPECT_EQ(csoundGetSr(csound), 48000.0);
    EXPECT_EQ(csoundGetNchnls(csound), 2u);
    EXPECT_EQ(csoundGetNchnlsInput(csound), 1u);
    // These compare addresses: the engine's audio pointers must be the very buffers of this Csound
    // instance, not copies of them.
    EXPECT_EQ(plugin->engine.spin, csoundGetSpin(csound));
    EXPECT_EQ(plugin->engine.spout, csoundGetSpout(csound));
    // The way back from a bare CSOUND pointer must lead to the engine that owns it.
    EXPECT_EQ(zorvane::CsoundLink::engineOf(csound), &plugin->engine);
    EXPECT_EQ(stringChannel(csound, "CSD_PATH"), product.product.productDir());

    // Starting Csound is routine: not worth a record at the default level.
    EXPECT_THAT(product.logText(), Not(HasSubstr("Resetting csound")));
    EXPECT_THAT(product.logText(), Not(HasSubstr("Csound file could not be compiled")));
}

// Five widgets, of which three can become parameters: mode has a string channel and broken lacks
// an increment. Together they show that a skipped widget leaves no gap in the indices. The product
// is declared first so that it outlives the plugin.
class EngineParameters : public testing::Test
{
protected:
    EngineParameters()
        : product(makeOrchestraCsd(sectionWith(R"(
              {"type": "rotarySlider", "channel": "gain",
               "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.01, "skew": 1}},
              {"type": "rotarySlider", "channel": "mode", "channelType": "string"},
              {"type": "button", "channel": "bypass", "defaultValue": 1, "min": 0, "max": 1},
              {"type": "knob", "channel": "broken",
               "range": {"min": 0, "max": 1, "defaultValue": 0.5, "skew": 1}},
              {"type": "rotarySlider", "channel": "cutoff",
               "range": {"min": 20, "max": 20000, "defaultValue": 1000, "increment": 1,
                         "skew": 0.5}})"),
                                   passThrough))
    {
        // The CSD does not say that the knob is automatable; its descriptor does. It is written
        // before the instance is made, because construction builds the parameters.
        writeDescriptor(product.product, "knob",
                        R"({"type": "knob", "channel": "", "automatable": 1})");
        plugin = product.make();
    }

    TestProduct product;
    std::unique_ptr<ZorvaneProcessor> plugin;
};

TEST_F(EngineParameters, AutomatableNumberWidgetsBecomeParametersInListOrder)
{
    // The host was told every widget whose automatable is 1 (five of them).
    EXPECT_EQ(plugin->NParams(), 5);
    auto& engine = plugin->engine;
    // The host's count and the engine's differ here: five were announced, but the string widget
    // and the broken one are not built. The assertions guard the indexing below.
    ASSERT_EQ(engine.parameterCount, 3);
    ASSERT_EQ(engine.parameterChannels.size(), 3u);

    const iplug::IParam* gain = plugin->GetParam(0);
    EXPECT_STREQ(gain->GetName(), "gain");
    EXPECT_STREQ(gain->GetLabel(), ""); // no "unit" key
    EXPECT_STREQ(gain->GetTitle(), "gain");
    EXPECT_EQ(gain->Type(), iplug::IParam::kTypeDouble);
    EXPECT_DOUBLE_EQ(gain->GetDefault(), 0.5);
    // The increment passes through a float, and 0.01f widened to double lies too far from 0.01 for
    // this comparison, so the expected value takes the same path.
    EXPECT_DOUBLE_EQ(gain->GetStep(), static_cast<double>(0.01f));
    EXPECT_DOUBLE_EQ(controlChannel(engine.csound, "gain"), 0.5);
    EXPECT_EQ(engine.parameterChannels[0].channel, "gain");
    EXPECT_EQ(engine.parameterChannels[0].value, 0.5f);
    EXPECT_TRUE(engine.parameterChannels[0].forceUpdate);

    // button is no range type: an integer parameter from the top-level limits.
    const iplug::IParam* bypass = plugin->GetParam(1);
    EXPECT_STREQ(bypass->GetName(), "bypass");
    EXPECT_EQ(bypass->Type(), iplug::IParam::kTypeInt);
    EXPECT_EQ(bypass->GetDefault(), 1.0);
    EXPECT_DOUBLE_EQ(controlChannel(engine.csound, "bypass"), 1.0);

    // The broken slider took no index; cutoff follows bypass directly.
    const iplug::IParam* cutoff = plugin->GetParam(2);
    EXPECT_STREQ(cutoff->GetName(), "cutoff");
    // The skew of 0.5 must arrive as a power curve. The cast gives null for any other shape, which
    // the assertion catches before the exponent is read.
    const auto* shape = dynamic_cast<const iplug::IParam::ShapePowCurve*>(&cutoff->GetShape());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->mShape, 0.5);
    // The value is in the widget's own units, not normalised to 0 to 1.
    EXPECT_DOUBLE_EQ(cutoff->Value(), 1000.0);
    EXPECT_EQ(engine.parameterChannels[2].channel, "cutoff");

    // Parameters beyond the built ones keep the framework's initial state.
    EXPECT_EQ(plugin->GetParam(3)->Type(), iplug::IParam::kTypeNone);
    // The failure is reported, not swallowed, and the record quotes the widget so that its author
    // can find it.
    EXPECT_THAT(product.logText(), HasSubstr("JSON error: "));
    EXPECT_THAT(product.logText(), HasSubstr("\"channel\": \"broken\""));
}

// What a host shows of each parameter comes from its widget's keys.
TEST(EngineParameterPresentation, TitlesUnitsTextsStepsAndTheBypassComeFromTheWidgets)
{
    // Each widget matches the entry of the same index in the cases below. The second has both
    // caption and text, and the caption wins; the third has neither, so its channel serves as
    // title.
    TestProduct product(makeOrchestraCsd(sectionWith(R"(
        {"type": "rotarySlider", "channel": "time", "text": "Delay time", "unit": "ms",
         "range": {"min": 0, "max": 1000, "defaultValue": 250, "increment": 1, "skew": 1}},
        {"type": "rotarySlider", "channel": "mix", "caption": "Wet mix", "text": "Mix",
         "valueDecimals": 3,
         "range": {"min": 0, "max": 1, "defaultValue": 0.5, "increment": 0.01, "skew": 1}},
        {"type": "combobox", "channel": "wave", "items": ["Sine", "Triangle", "Square"]},
        {"type": "checkbox", "channel": "off", "text": "Bypass", "bypass": 1},
        {"type": "button", "channel": "hold", "text": "Hold", "min": 0, "max": 1,
         "defaultValue": 0},
        {"type": "rotarySlider", "channel": "plain",
         "range": {"min": 0, "max": 1, "defaultValue": 0, "increment": 0.3, "skew": 1}},
        {"type": "checkbox", "channel": "alsoOff", "bypass": 1})"),
                                         passThrough));
    // These two types take their automatable flag and limits from descriptors. The combobox's
    // limits of 0 and 1 do not decide its steps: three items give positions 0, 1 and 2, hence two
    // steps.
    for (const char* type : {"combobox", "checkbox"})
        writeDescriptor(product.product, type,
                        std::string(R"({"type": ")") + type + R"(", "channel": "", "automatable": 1,
                            "min": 0, "max": 1, "defaultValue": 0})");
    auto plugin = product.make();
    ASSERT_EQ(plugin->engine.parameterCount, 7);

    // Zero steps stands for a continuous parameter. The value is one to be formatted, not the
    // parameter's current or default value.
    struct Case
    {
        const char* title;
        const char* unit;
        int steps;
        double value;
        const char* text;
        bool bypass;
    };
    // With increment 1 the range 0 to 1000 gives 1000 steps, while increments of 0.01 and 0.3 give
    // none. Three valueDecimals turn 0.25 into 0.250.
    const Case cases[] = {
        {"Delay time", "ms", 1000, 250.0, "250", false}, // whole numbers: stepped
        {"Wet mix", "", 0, 0.25, "0.250", false},        // any other range is continuous
        {"wave", "", 2, 2.0, "Square", false},
        {"Bypass", "", 1, 1.0, "On", true},
        {"Hold", "", 1, 0.0, "Off", false},
        {"plain", "", 0, 0.6, "0.6", false},
        {"alsoOff", "", 1, 0.0, "Off", false}, // a host knows one bypass: the first
    };
    for (int i = 0; i < 7; ++i)
    {
        const Case& c = cases[i];
        const iplug::IParam* param = plugin->GetParam(i);
        EXPECT_STREQ(param->GetTitle(), c.title) << i;
        EXPECT_STREQ(param->GetLabel(), c.unit) << i;
        EXPECT_EQ(param->GetStepCount(), c.steps) << i;
        EXPECT_EQ(param->GetIsBypass(), c.bypass) << i;
        std::string text;
        // Formats the value passed in, so the test need not change the parameter first.
        param->GetDisplay(c.value, text);
        EXPECT_EQ(text, c.text) << i;
    }
    // The channel stays the parameter's name, which the tools take.
    EXPECT_STREQ(plugin->GetParam(0)->GetName(), "time");
    EXPECT_STREQ(plugin->GetParam(3)->GetName(), "off");
}

TEST(EngineRangeTypes, TypesWithARangeInListOrderExceptTables)
{
    // The presence of the range key counts, not its content: 1 and null qualify as well as an
    // object. An entry without a type is skipped, and a type that occurs twice is listed twice.
    const std::vector<nlohmann::json> widgets = {
        {{"type", "slider"}, {"range", nlohmann::json::object()}},
        {{"type", "genTable"}, {"range", nlohmann::json::object()}},
        {{"type", "button"}},
        {{"type", "slider"}, {"range", 1}},
        {{"range", nlohmann::json::object()}},
        {{"type", "knob"}, {"range", nullptr}},
    };
    EXPECT_THAT(zorvane::Engine::getRangeWidgetTypes(widgets),
                testing::ElementsAre("slider", "slider", "knob"));
}

TEST(EngineSetup, MissingCsdLeavesASilentInstance)
{
    // Sets up a product folder without a CSD, so there is nothing for the engine to compile.
    ScopedProduct product("Missing");
    iplug::HostDriver host(std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
    auto* plugin = &zorvaneOf(host);
    EXPECT_EQ(plugin->engine.compileResult, -1);
    EXPECT_EQ(plugin->engine.parameterCount, 0);
    // Rules out a bus mismatch as the reason for the silence checked below.
    EXPECT_TRUE(plugin->busesMatch);
    EXPECT_THAT(readTextFile(product.productDir() + "/Missing.log"),
                HasSubstr("Zorvane INFO: Csound file could not be compiled"));

    // The input holds an impulse, so an output of zeros also shows that the input is not passed
    // through.
    Planar input = silence(2, 64);
    input[0][0] = 1.0;
    Planar output = processInBlocks(host, input, 64);
    EXPECT_THAT(output[0], testing::Each(0.0));
    // Nothing else reacts either.
    host.automate(0, 0.5);
    host.process({}, 64);
    host.idle();
}

TEST(EngineSetup, CompileFailureCollectsCsoundsMessagesInOrder)
{
    // foo is no known opcode, so the orchestra fails to compile, and the word can be searched for
    // in the messages.
    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\nfoo bar baz\nendin\n"));
    auto host = product.host();
    auto* plugin = &zorvaneOf(*host);
    const auto& engine = plugin->engine;
    EXPECT_NE(engine.compileResult, 0);
    // Csound's own order: the parser's complaint about the line, then the verdict.
    const size_t complaint = engine.compileErrors.find("foo");
    const size_t verdict = engine.compileErrors.find("cannot compile orchestra");
    // Both positions must be real before they are compared: npos is the largest size_t, so a
    // missing verdict would otherwise pass the order check.
    ASSERT_NE(complaint, std::string::npos);
    ASSERT_NE(verdict, std::string::npos);
    EXPECT_LT(complaint, verdict);
    EXPECT_THAT(product.logText(), HasSubstr("Csound file could not be compiled"));
    EXPECT_EQ(plugin->NParams(), 0);
}

TEST(EngineSetup, MissingDirectoryIsMadeForTheLogAndAnInstanceRunsWithoutOne)
{
    {
        // A product found nowhere still logs (into a folder made for it) and stays silent.
        ScopedProduct product("Gone");
        // Removes the folder before construction, so the log file found afterwards proves that the
        // constructor made the folder again.
        std::filesystem::remove_all(product.productDir());
        ZorvaneProcessor plugin{iplug::InstanceInfo{}};
        EXPECT_FALSE(plugin.engine.setUp);
        EXPECT_TRUE(std::filesystem::is_regular_file(product.productDir() + "/Gone.log"));
    }
    {
        // No folder can be made for the log (as in a read-only home): the instance is made.
        ScopedProduct product("Blocked");
        std::filesystem::remove_all(product.productDir());
        // The temporary stream closes at the end of this statement, so a plain file already
        // occupies the folder's path when the plugin is constructed.
        std::ofstream(product.productDir()) << "a file where the folder should be";
        testing::internal::CaptureStderr();
        ZorvaneProcessor plugin{iplug::InstanceInfo{}};
        // Fetching the text also ends the capture, which must happen before the next one begins
        // further down.
        EXPECT_THAT(
            testing::internal::GetCapturedStderr(),
            HasSubstr("the log " + product.productDir() + "/Blocked.log cannot be written"));
        EXPECT_FALSE(plugin.engine.setUp);
    }
    // The log's path is a folder: the product still runs, and standard error says so once.
    TestProduct product(makeOrchestraCsd(sectionWith(""), passThrough));
    // A file of that name has to go first, because a directory cannot be created over it. Opening
    // the log for writing then fails although its parent folder is fine.
    std::filesystem::remove(product.logPath());
    std::filesystem::create_directories(product.logPath());
    testing::internal::CaptureStderr();
    // Two instances in one process show that the complaint is made once for both, not once for
    // each.
    for (int instance = 0; instance < 2; ++instance)
    {
        auto host = product.host();
        EXPECT_TRUE(zorvaneOf(*host).engine.setUp);
        Planar input = silence(2, 64);
        input[0][0] = 1.0;
        // The impulse at sample 0 comes out at sample 32, so Csound really runs without a log.
        EXPECT_EQ(processInBlocks(*host, input, 64)[0][32], 1.0);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // The first and last match coincide if the phrase occurs once, but also if it is absent, as
    // both are then npos. The next check excludes that.
    EXPECT_EQ(said.find("cannot be written"), said.rfind("cannot be written")) << said;
    EXPECT_THAT(said, HasSubstr("cannot be written"));
}

TEST(EngineSetup, TwoInstancesRunTheirOwnCsoundAndShareTheLogFile)
{
    // Must be in place before the hosts are created, since the records wanted are written as each
    // Csound starts.
    DebugRecords debug(true); // each start of Csound is recorded
    TestProduct product(makeOrchestraCsd(sectionWith(""), passThrough));
    auto firstHost = product.host();
    auto secondHost = product.host();
    auto* first = &zorvaneOf(*firstHost);
    auto* second = &zorvaneOf(*secondHost);
    EXPECT_NE(first->engine.csound, second->engine.csound);

    const std::string log = product.logText();
    // The pointer goes through a formatter call with the same placeholder style, so the expected
    // text does not depend on how the platform prints addresses.
    const std::string firstRecord = zorvane::StringFormatter::format(
        "csound = <>", static_cast<const void*>(first->engine.csound));
    const std::string secondRecord = zorvane::StringFormatter::format(
        "csound = <>", static_cast<const void*>(second->engine.csound));
    EXPECT_THAT(log, HasSubstr(firstRecord));
    EXPECT_THAT(log, HasSubstr(secondRecord));

    Planar input = silence(2, 64);
    input[0][0] = 1.0;
    // Each instance gets its own impulse and must return it after the same 32 samples, so running
    // the first does not disturb the second.
    EXPECT_EQ(processInBlocks(*firstHost, input, 64)[0][32], 1.0);
    EXPECT_EQ(processInBlocks(*secondHost, input, 64)[0][32], 1.0);

    // Their Csound consoles write to the one file; each line says whose it is.
    firstHost->idle();
    secondHost->idle();
    const std::string raw = readTextFile(product.logPath());
    // An instance may match on several lines, so a set keeps each captured number once. Two
    // entries mean that the instances carry different markers.
    std::set<std::string> markers;
    static const std::regex consoleLine(R"(Z (#\d+) Zorvane INFO: SECTION 1:)");
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), consoleLine);
         it != std::sregex_iterator(); ++it)
        markers.insert((*it)[1].str());
    EXPECT_EQ(markers.size(), 2u) << raw;
}

} // namespace
