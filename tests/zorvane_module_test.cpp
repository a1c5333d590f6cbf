// The product module loaded as a host loads it: installed under a product's name in a
// temporary HOME, it names its class and forms its class ID from that product's CSD, runs
// audio through Csound, saves and restores its parameters, and stays usable when the CSD is
// broken.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "VST3TestHost.h"
#include "ZorvaneInstall.h"
#include "ZorvaneServerLibrary.h"

namespace fs = std::filesystem;
using namespace vst3test;

namespace
{

// Installs products into a temporary home, loads the installed module into the test's own process
// and drives it through its VST 3 interfaces. SetUp redirects HOME before anything is loaded;
// installAndLoad then leaves the module, its class info and the installed name in the fixture, and
// tests create Instance objects from that factory and class ID. Audio tests hand parameter changes
// and blocks to process and compare samples, while others query the controller, the factory or
// saved state. Products are the Tremolo example or CSD and widget files written below the
// temporary home, which TearDown deletes.
class ZorvaneModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unique to this process: other checkouts may run the same test at the same time.
        home = fs::temp_directory_path() /
               ("zorvane_module_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // A process ID can come round again, so a folder left by a run that never reached TearDown
        // is cleared before use.
        fs::remove_all(home);
        fs::create_directories(home);
        // Copied before setenv, which may invalidate the pointer getenv returned. An empty
        // savedHome tells TearDown to unset HOME instead.
        if (const char* previous = std::getenv("HOME"))
            savedHome = previous;
        setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override
    {
        // The module is released while HOME still names the temporary home and its files still
        // exist.
        module.reset();
        if (savedHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(home);
    }

    // Installs the product folder under name and loads the bundle's module.
    void installAndLoad(const std::string& name, const fs::path& productDir)
    {
        // The install library is called directly, without the command-line tool. The ASSERT macros
        // need a void function and return only from this helper, so results go into the fixture's
        // fields.
        zorvane::Install::Request request;
        request.name = name;
        request.modulePath = ZORVANE_MODULE;
        request.productDir = productDir.string();
        request.home = home.string();
        const auto result = zorvane::Install::installProduct(request);
        ASSERT_TRUE(result.ok) << result.message;
        installedName = name;
        module = std::make_unique<LoadedModule>(result.bundlePath + "/Contents/" +
                                                zorvane::Install::bundleArchitecture() + "/" +
                                                name + ".so");
        ASSERT_TRUE(module->ok()) << module->error();
        ASSERT_EQ(module->factory->countClasses(), 1);
        ASSERT_EQ(module->factory->getClassInfo(0, &classInfo), v::kResultOk);
    }

    // The index of the parameter titled title, or -1.
    // By short title: the channel for the product's parameters, the title for MIDI ones.
    static int parameterIndex(v::IEditController& controller, const std::string& shortTitle)
    {
        // The first match wins, and entries the controller fails to describe are passed over. -1
        // is no valid index, so callers can test for a missing parameter.
        for (int i = 0; i < controller.getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            if (controller.getParameterInfo(i, info) == v::kResultOk &&
                utf8(info.shortTitle) == shortTitle)
                return i;
        }
        return -1;
    }

    // The installed module's folder (after installAndLoad).
    fs::path binaries() const
    {
        return home / ".vst3" / (installedName + ".vst3") / "Contents" /
               zorvane::Install::bundleArchitecture();
    }

    fs::path home;
    std::string savedHome;
    std::string installedName;
    std::unique_ptr<LoadedModule> module;
    v::PClassInfo classInfo{};
};

// The libraries a loaded object names as its own dependencies.
std::vector<std::string> neededBy(void* handle)
{
    // dlinfo gives the loader's record of the object, whose l_ld points at the dynamic section. An
    // empty list also stands for failure, so a caller has to check for that before concluding that
    // a dependency is absent.
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return {};
    const char* strings = nullptr;
    // A separate first pass, because DT_NEEDED entries hold only offsets into the string table and
    // may come before the entry that locates it.
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_STRTAB)
        {
            // The loader makes the address absolute, except where the section is read-only.
            const auto address = static_cast<ElfW(Addr)>(entry->d_un.d_ptr);
            // An address below the load base can only be an offset: with a base of 0x7000, a
            // stored 0x400 becomes 0x7400, while a stored 0x7400 is used as it is.
            strings = reinterpret_cast<const char*>(address < map->l_addr ? address + map->l_addr
                                                                          : address);
        }
    std::vector<std::string> needed;
    for (const ElfW(Dyn)* entry = map->l_ld; strings != nullptr && entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_NEEDED)
            needed.emplace_back(strings + entry->d_un.d_val);
    return needed;
}

const fs::path kTremolo = fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo";

TEST_F(ZorvaneModuleTest, TheProductNamesAndIdentifiesTheClass)
{
    installAndLoad("Tremolo", kTremolo);
    v::PFactoryInfo info{};
    ASSERT_EQ(module->factory->getFactoryInfo(&info), v::kResultOk);
    EXPECT_STREQ(info.vendor, "ZorvaneAudio");
    EXPECT_EQ(info.flags, 16);
    EXPECT_STREQ(classInfo.name, "Tremolo");
    // 0xF2AEE70D, 0x00DE4F4E, "Zorv", then the form's "pluginId" "Trem".
    EXPECT_EQ(hexId(classInfo.cid), "F2AEE70D00DE4F4E5A6F72765472656D");

    v::PClassInfo2 info2{};
    ASSERT_EQ(module->factory3->getClassInfo2(0, &info2), v::kResultOk);
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Fx");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.12");
}

TEST_F(ZorvaneModuleTest, AudioRunsThroughCsound)
{
    installAndLoad("Tremolo", kTremolo);
    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.ok());
    ASSERT_TRUE(instance.start(nullptr, 48000, 256, v::kSample32));
    // These indexes are used below as parameter IDs too, which holds while the product's
    // parameters are numbered by position.
    const int bypass = parameterIndex(*instance.controller, "bypass");
    const int gain = parameterIndex(*instance.controller, "gain");
    ASSERT_GE(bypass, 0);
    ASSERT_GE(gain, 0);

    // Bypassed, the orchestra passes its input (one control period late).
    ParameterChanges changes;
    changes.add(bypass, 0, 1.0);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    // The change travels with the first block only, so the later ones also show that it lasts. The
    // 40 blocks make 10240 frames, about 0.21 seconds at 48 kHz, before the last sample is
    // checked.
    for (int block = 0; block < 40; ++block)
        ASSERT_EQ(instance.process(in, out, 256, block == 0 ? &changes : nullptr), v::kResultOk);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(out[c][255], 0.25f, 1e-4f) << c;

    // In effect with depth 0 only the gain acts: normalized 0.25 of 0..2 is 0.5.
    ParameterChanges effect;
    effect.add(bypass, 0, 0.0);
    effect.add(parameterIndex(*instance.controller, "depth"), 0, 0.0);
    effect.add(gain, 0, 0.25);
    for (int block = 0; block < 80; ++block)
        ASSERT_EQ(instance.process(in, out, 256, block == 0 ? &effect : nullptr), v::kResultOk);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(out[c][255], 0.125f, 1e-3f) << c;
}

TEST_F(ZorvaneModuleTest, TheHostSeesTitlesStepsTextsAndTheBypassOfTheWidgets)
{
    installAndLoad("Tremolo", kTremolo);
    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.ok());
    v::IEditController& c = *instance.controller;
    // steps is the number of the last step: 0 for a continuous slider, 1 for a switch, 2 for a
    // list of three. normalized is the value given to the controller and text what it should print
    // for it.
    struct Case
    {
        const char* channel;
        const char* title;
        int steps;
        v::int32 flags;
        double normalized;
        const char* text;
    };
    constexpr v::int32 automate = v::ParameterInfo::kCanAutomate;
    // Gain runs from 0 to 2, so 0.75 prints as 1.50. A list of three picks item floor(normalized *
    // 3): 0.5 gives 1.5 and so item 1, Triangle, while 0.3 gives 0.9 and so item 0, Sine.
    const Case cases[] = {
        // Sliders are continuous, their texts on the increment.
        {"gain", "Gain", 0, automate, 0.75, "1.50"},
        {"rate", "Rate (Hz)", 0, automate, 0.5, "5.08"},
        {"depth", "Depth", 0, automate, 0.25, "0.25"},
        {"bypass", "Bypass", 1, automate | v::ParameterInfo::kIsList | v::ParameterInfo::kIsBypass,
         1.0, "On"},
        // A third of the way is the first item, as hosts show it.
        {"wave", "wave", 2, automate | v::ParameterInfo::kIsList, 0.5, "Triangle"},
        {"wave", "wave", 2, automate | v::ParameterInfo::kIsList, 0.3, "Sine"},
    };
    for (const auto& e : cases)
    {
        const int index = parameterIndex(c, e.channel);
        ASSERT_GE(index, 0) << e.channel;
        v::ParameterInfo info{};
        ASSERT_EQ(c.getParameterInfo(index, info), v::kResultOk);
        EXPECT_EQ(utf8(info.title), e.title);
        EXPECT_EQ(utf8(info.units), "") << e.channel;
        EXPECT_EQ(info.stepCount, e.steps) << e.channel;
        EXPECT_EQ(info.flags, e.flags) << e.channel;

        v::String128 text{};
        ASSERT_EQ(c.getParamStringByValue(info.id, e.normalized, text), v::kResultOk);
        EXPECT_EQ(utf8(text), e.text) << e.channel;
        // What the host printed, typed back, is the same value.
        v::ParamValue typed = -1.0;
        // The texts are compared instead of the numbers, since printing rounds: 0.3 on the list
        // may come back as another value that also prints Sine.
        ASSERT_EQ(c.getParamValueByString(info.id, text, typed), v::kResultOk) << e.channel;
        v::String128 again{};
        ASSERT_EQ(c.getParamStringByValue(info.id, typed, again), v::kResultOk);
        EXPECT_EQ(utf8(again), e.text) << e.channel;
    }
}

TEST_F(ZorvaneModuleTest, ParametersSurviveStateRoundTrip)
{
    installAndLoad("Tremolo", kTremolo);
    // Declared outside the block so that the first instance is gone before the second exists; only
    // the saved bytes carry the value across.
    std::vector<uint8_t> saved;
    int nParams = 0;
    double set = 0.0;
    double savedRate = 0;
    {
        Instance instance(module->factory, classInfo.cid);
        ASSERT_TRUE(instance.start(nullptr, 48000, 256, v::kSample64));
        // The MIDI parameters follow the product's own, so the index of the first one is also the
        // count of the product's.
        nParams = parameterIndex(*instance.controller, "MIDI CC 1|0");
        ASSERT_EQ(nParams, 5); // gain, rate, depth, bypass, wave
        EXPECT_EQ(instance.controller->setParamNormalized(1, 0.75), v::kResultOk);
        set = instance.controller->getParamNormalized(1); // as the host set it
        EXPECT_NEAR(set, 0.75, 1e-12);
        // The state holds plain values, so the normalised one is converted for the comparison
        // below.
        savedRate = instance.controller->normalizedParamToPlain(1, set);
        saved = instance.saveState();
    }
    // The values in index order come first, as earlier versions wrote them alone: the value
    // the host set, within half an increment of what the orchestra gets.
    ASSERT_GT(saved.size(), 8u * nParams);
    double rate = 0;
    // Each value takes 8 bytes, so offset 8 skips gain and lands on rate, the parameter with index
    // 1. memcpy reads it without asking for alignment of the byte vector.
    std::memcpy(&rate, saved.data() + 8, sizeof rate);
    EXPECT_NEAR(rate, savedRate, 0.005);
    Instance restored(module->factory, classInfo.cid);
    ASSERT_TRUE(restored.start(nullptr, 48000, 256, v::kSample64));
    EXPECT_EQ(restored.loadState(saved), v::kResultOk);
    EXPECT_NEAR(restored.controller->getParamNormalized(1), set, 1e-9);
}

TEST_F(ZorvaneModuleTest, ABrokenProductStillScansAndRunsSilent)
{
    const fs::path broken = home / "src" / "Broken";
    fs::create_directories(broken);
    // The widget list is unclosed JSON and the orchestra is no valid Csound, so neither half of
    // the product can be used. The temporary stream closes at the end of the statement, which
    // completes the file before it is installed.
    std::ofstream(broken / "Broken.csd") << "<CsoundSynthesizer><Zorvane>[ not json\n"
                                            "</Zorvane><CsInstruments>instr 1\n"
                                            "this does not compile\nendin</CsInstruments>"
                                            "</CsoundSynthesizer>\n";
    installAndLoad("Broken", broken);
    EXPECT_STREQ(classInfo.name, "Broken");
    EXPECT_EQ(hexId(classInfo.cid), "F2AEE70D00DE4F4E5A6F727623783242"); // "#x2B"

    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.ok());
    ASSERT_TRUE(instance.start(nullptr, 44100, 128, v::kSample64));
    std::vector<std::vector<double>> in(2, std::vector<double>(128, 0.5));
    // Output starts at 1 and input at 0.5, so neither an untouched buffer nor passed-through input
    // could be taken for silence.
    std::vector<std::vector<double>> out(2, std::vector<double>(128, 1.0));
    for (int block = 0; block < 4; ++block)
        ASSERT_EQ(instance.process(in, out, 128), v::kResultOk);
    EXPECT_EQ(out[0], std::vector<double>(128, 0.0));
    EXPECT_EQ(instance.controller->getParameterCount(), 16 * 130); // no parameters of its own
}

TEST_F(ZorvaneModuleTest, EveryBlockSizeAndNoSetupAreSafe)
{
    installAndLoad("Tremolo", kTremolo);
    {
        // The host's first call is process: no initialize, no setupProcessing.
        Instance instance(module->factory, classInfo.cid);
        ASSERT_TRUE(instance.ok());
        std::vector<std::vector<double>> in(2, std::vector<double>(64, 0.1));
        std::vector<std::vector<double>> out(2, std::vector<double>(64));
        EXPECT_EQ(instance.process(in, out, 64), v::kResultOk);
    }
    Instance instance(module->factory, classInfo.cid);
    // 97 is the block size given at the start and also the last one sent below. Being prime, it is
    // no multiple of a control period from 2 to 96 frames.
    ASSERT_TRUE(instance.start(nullptr, 48000, 97, v::kSample32));
    // Buffers exactly as long as each block, so reading or writing past one is caught by the
    // address sanitizer.
    for (int frames = 0; frames <= 97; ++frames)
    {
        // At 0 frames each channel is an empty vector and process must still succeed; the sample
        // check below then has nothing to visit.
        std::vector<std::vector<float>> in(2, std::vector<float>(frames, 0.1f));
        std::vector<std::vector<float>> out(2, std::vector<float>(frames));
        ASSERT_EQ(instance.process(in, out, frames), v::kResultOk) << frames;
        for (float sample : out[0])
            ASSERT_TRUE(std::isfinite(sample)) << frames;
    }
}

TEST_F(ZorvaneModuleTest, AutomationPointsReachCsoundAtTheControlPeriodTheyFallIn)
{
    const fs::path product = home / "source" / "Level";
    fs::create_directories(product / "zorvane" / "widgets");
    // The orchestra writes the channel's value straight to both outputs, so each output sample
    // shows which level was in force. With ksmps at 16 the channel is read once every 16 frames.
    std::ofstream(product / "Level.csd")
        << "<CsoundSynthesizer>\n<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \"Levl\"},"
           " {\"type\": \"hslider\", \"channel\": \"level\"}]\n</Zorvane>\n"
           "<CsInstruments>\nksmps = 16\nnchnls = 2\n0dbfs = 1\ninstr 1\n"
           "kLevel chnget \"level\"\nouts upsamp(kLevel), upsamp(kLevel)\nendin\n</CsInstruments>\n"
           "<CsScore>\ni 1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";
    std::ofstream(product / "zorvane" / "widgets" / "form.js")
        << "this.props = {\"type\": \"form\"};\n";
    // The CSD gives only the slider's type and channel; range and automation come from this file.
    // The increment of 0.25 fits the levels sent below, so quantising leaves 0.25, 0.5 and 1.0 as
    // they are.
    std::ofstream(product / "zorvane" / "widgets" / "hslider.js")
        << "this.props = {\"type\": \"hslider\", \"channel\": \"\", \"automatable\": 1, "
           "\"range\": {\"min\": 0, \"max\": 1, \"defaultValue\": 0, \"increment\": 0.25, "
           "\"skew\": 1}};\n";
    std::ofstream(product / "index.html") << "<html></html>\n";
    installAndLoad("Level", product);
    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.start(nullptr, 48000, 256, v::kSample32));
    const int level = parameterIndex(*instance.controller, "level");
    ASSERT_GE(level, 0);
    v::ParameterInfo info{};
    ASSERT_EQ(instance.controller->getParameterInfo(level, info), v::kResultOk);

    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    ASSERT_EQ(instance.process(in, out, 256), v::kResultOk); // the orchestra is running
    // Points inside control periods 6 (frames 96 to 111) and 12 (192 to 207) of the block.
    ParameterChanges changes;
    changes.add(info.id, 0, 0.25);
    // Frame 100 lies in the period that starts at 6 * 16 = 96 and frame 200 in the one from 12 *
    // 16 = 192. A point takes effect for its whole period, so 0.5 is heard from frame 96, four
    // frames before its own position.
    changes.add(info.id, 100, 0.5);
    changes.add(info.id, 200, 1.0);
    ASSERT_EQ(instance.process(in, out, 256, &changes), v::kResultOk);
    // The pairs 95/96 and 191/192 sit on either side of a change, which pins each step to the
    // exact frame.
    for (int frame : {0, 95, 96, 191, 192, 255})
    {
        const float expected = frame < 96 ? 0.25f : frame < 192 ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(out[0][static_cast<size_t>(frame)], expected) << "frame " << frame;
    }
}

// A product with a slider, a list and a switch whose orchestra (when it compiles) plays back
// what its channels hold: the slider on the left, the list's item plus ten times the switch on
// the right.
fs::path writeStepsProduct(const fs::path& folder, const std::string& name, bool compiles)
{
    // name serves for both the folder and its CSD. The widget list and plug-in ID do not depend on
    // compiles, so two products written here differ only in name and orchestra.
    const fs::path product = folder / name;
    fs::create_directories(product / "zorvane" / "widgets");
    // Multiplying the switch by ten keeps both values readable in one sample: 12 means the third
    // item with the switch on, 2 the same item with it off.
    const std::string orchestra =
        compiles ? "kGain chnget \"gain\"\nkWave chnget \"wave\"\nkPlay chnget \"play\"\n"
                   "outs upsamp(kGain), upsamp(kWave + 10 * kPlay)\n"
                 : "this does not compile\n";
    // The slider brings its own range and the list its items; the remaining properties, such as
    // the list's min and max, come from the descriptor files below.
    std::ofstream(product / (name + ".csd"))
        << "<CsoundSynthesizer>\n<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \"Step\"},\n"
           " {\"type\": \"hslider\", \"channel\": \"gain\", \"text\": \"Gain\",\n"
           "  \"range\": {\"min\": 0, \"max\": 2, \"defaultValue\": 1, \"increment\": 0.01, "
           "\"skew\": 1}},\n"
           " {\"type\": \"combobox\", \"channel\": \"wave\", \"text\": \"Wave\",\n"
           "  \"items\": [\"Sine\", \"Triangle\", \"Square\"]},\n"
           " {\"type\": \"checkbox\", \"channel\": \"play\", \"text\": \"Play\"}]\n"
           "</Zorvane>\n<CsInstruments>\nksmps = 16\nnchnls = 2\n0dbfs = 1\ninstr 1\n"
        << orchestra << "endin\n</CsInstruments>\n<CsScore>\ni 1 0 z\n</CsScore>\n"
        << "</CsoundSynthesizer>\n";
    // props is pasted in right after the type, so it has to be empty or begin with a comma.
    const auto descriptor = [&](const std::string& type, const std::string& props)
    {
        std::ofstream(product / "zorvane" / "widgets" / (type + ".js"))
            << "this.props = {\"type\": \"" << type << "\"" << props << "};\n";
    };
    descriptor("form", "");
    descriptor("hslider", ", \"channel\": \"\", \"automatable\": 1");
    descriptor("combobox", ", \"channel\": \"\", \"automatable\": 1, \"min\": 0, \"max\": 2, "
                           "\"defaultValue\": 0");
    descriptor("checkbox", ", \"channel\": \"\", \"automatable\": 1, \"min\": 0, \"max\": 1, "
                           "\"defaultValue\": 0");
    std::ofstream(product / "index.html") << "<html></html>\n";
    return product;
}

// A host lists the same parameters whether or not the orchestra compiles: titles, steps,
// flags and value texts come from the widget list alone.
TEST_F(ZorvaneModuleTest, ParametersLookTheSameWhetherOrNotTheOrchestraCompiles)
{
    constexpr v::int32 automate = v::ParameterInfo::kCanAutomate;
    struct Expected
    {
        const char* channel;
        const char* title;
        int steps;
        v::int32 flags;
        double normalized;
        const char* text;
    };
    // Gain at a quarter of 0 to 2 prints 0.50. The switch has one step and is flagged as a list,
    // but not as the bypass, unlike the bypass switch of Tremolo.
    const Expected parameters[] = {
        {"gain", "Gain", 0, automate, 0.25, "0.50"},
        {"wave", "Wave", 2, automate | v::ParameterInfo::kIsList, 0.5, "Triangle"},
        {"play", "Play", 1, automate | v::ParameterInfo::kIsList, 1.0, "On"},
    };
    for (const bool compiles : {true, false})
    {
        SCOPED_TRACE(compiles ? "compiles" : "does not compile");
        const std::string name = compiles ? "Steps" : "BrokenSteps";
        installAndLoad(name, writeStepsProduct(home / "source", name, compiles));
        Instance instance(module->factory, classInfo.cid);
        ASSERT_TRUE(instance.ok());
        v::IEditController& c = *instance.controller;
        for (const auto& e : parameters)
        {
            const int index = parameterIndex(c, e.channel);
            ASSERT_GE(index, 0) << e.channel;
            v::ParameterInfo info{};
            ASSERT_EQ(c.getParameterInfo(index, info), v::kResultOk);
            EXPECT_EQ(utf8(info.title), e.title);
            EXPECT_EQ(info.stepCount, e.steps) << e.channel;
            EXPECT_EQ(info.flags, e.flags) << e.channel;
            v::String128 text{};
            ASSERT_EQ(c.getParamStringByValue(info.id, e.normalized, text), v::kResultOk);
            EXPECT_EQ(utf8(text), e.text) << e.channel;
        }
        module.reset();
    }
}

// The host's value is kept as it set it, in the controller and in saved state; the orchestra
// hears it on the slider's increment and on the step the host shows for a list or switch.
TEST_F(ZorvaneModuleTest, TheHostsValuesAreKeptAndTheOrchestraHearsThemQuantised)
{
    installAndLoad("Steps", writeStepsProduct(home / "source", "Steps", true));
    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.start(nullptr, 48000, 64, v::kSample32));
    v::IEditController& c = *instance.controller;
    const auto idOf = [&](const char* channel)
    {
        v::ParameterInfo info{};
        c.getParameterInfo(parameterIndex(c, channel), info);
        return info.id;
    };
    const v::ParamID gain = idOf("gain");
    const v::ParamID wave = idOf("wave");
    const v::ParamID play = idOf("play");

    struct Case
    {
        double gain, wave, play;           // normalised, as the host sets them
        float heardGain, heardWaveAndPlay; // what the orchestra plays back
    };
    // Gain 0.2345 * 2 is 0.469, rounded to 0.47. Steps are floor(value * count), capped at the
    // last: 0.34 * 3 is 1.02 and gives item 1, while wave 1.0 gives 3 and is capped to item 2. The
    // switch counts two steps: 0.483 * 2 is 0.966 and stays off, 0.5 * 2 reaches 1 and turns on,
    // adding 10 to the right channel.
    const Case cases[] = {
        {0.2345, 0.3, 0.483, 0.47f, 0.0f}, // 0.469 on 0.01; the first of three; off
        {0.5, 0.34, 0.5, 1.0f, 11.0f},     // the second item; on
        {0.999, 0.67, 1.0, 2.0f, 12.0f},   // 1.998; the third item
        {0.0, 1.0, 0.49, 0.0f, 2.0f},
    };
    std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(64));
    for (const auto& e : cases)
    {
        SCOPED_TRACE(testing::Message() << e.gain << ", " << e.wave << ", " << e.play);
        ParameterChanges changes;
        changes.add(gain, 0, e.gain);
        changes.add(wave, 0, e.wave);
        changes.add(play, 0, e.play);
        ASSERT_EQ(instance.process(in, out, 64, &changes), v::kResultOk);
        ASSERT_EQ(instance.process(in, out, 64), v::kResultOk); // a control period later
        EXPECT_FLOAT_EQ(out[0][63], e.heardGain);
        EXPECT_FLOAT_EQ(out[1][63], e.heardWaveAndPlay);

        // The controller, told the same values, reads them back unchanged.
        for (const auto& [id, value] :
             {std::pair{gain, e.gain}, std::pair{wave, e.wave}, std::pair{play, e.play}})
        {
            ASSERT_EQ(c.setParamNormalized(id, value), v::kResultOk);
            // The tight tolerance rules out a quantised answer: gain 0.2345 snapped to 0.47 would
            // read back as 0.235.
            EXPECT_NEAR(c.getParamNormalized(id), value, 1e-12) << id;
        }
    }

    // Saved and restored into another instance, the host reads back what it set, and the
    // orchestra hears the same.
    ASSERT_EQ(c.setParamNormalized(gain, 0.2345), v::kResultOk);
    ASSERT_EQ(c.setParamNormalized(wave, 0.3), v::kResultOk);
    ASSERT_EQ(c.setParamNormalized(play, 0.483), v::kResultOk);
    // The three values above were given to the controller alone; no process call carries them to
    // the audio side before the state is taken.
    const auto saved = instance.saveState();
    Instance restored(module->factory, classInfo.cid);
    ASSERT_TRUE(restored.start(nullptr, 48000, 64, v::kSample32));
    ASSERT_EQ(restored.loadState(saved), v::kResultOk);
    EXPECT_NEAR(restored.controller->getParamNormalized(gain), 0.2345, 1e-12);
    EXPECT_NEAR(restored.controller->getParamNormalized(wave), 0.3, 1e-12);
    EXPECT_NEAR(restored.controller->getParamNormalized(play), 0.483, 1e-12);
    // out still ends in 0 and 2 from the last case, so 0.47 and 0 can only come from the restored
    // instance. As above, the second block is the one compared.
    for (int block = 0; block < 2; ++block)
        ASSERT_EQ(restored.process(in, out, 64), v::kResultOk);
    EXPECT_FLOAT_EQ(out[0][63], 0.47f);
    EXPECT_FLOAT_EQ(out[1][63], 0.0f);
}

TEST_F(ZorvaneModuleTest, InstrumentsAreListedAsInstrumentsAndTheFormNamesCategoryAndVendor)
{
    struct Case
    {
        const char* name;
        const char* options;
        const char* form; // members of the form widget beyond its type and plug-in ID
        const char* subCategories;
        int audioInputBuses;
        const char* vendor;
    };
    // An explicit category decides first: Fx|Delay is taken as it is, and a lower-case instrument
    // becomes Instrument|Synth even though Vocoder has an audio input. Without a category, a
    // product with no audio input is an instrument and one with an input is Fx. The author
    // replaces the default vendor only where the form gives one.
    const Case cases[] = {
        {"Synth", "-M0", ", \"channelConfig\": \"0-2\"", "Instrument|Synth", 0, "ZorvaneAudio"},
        {"Keys", "-M0", ", \"channelConfig\": \"0-2\", \"author\": \"Ada Audio\"",
         "Instrument|Synth", 0, "Ada Audio"},
        {"Echo", "-M0", ", \"category\": \"Fx|Delay\"", "Fx|Delay", 1, "ZorvaneAudio"},
        {"Vocoder", "", ", \"category\": \"instrument\"", "Instrument|Synth", 1, "ZorvaneAudio"},
        {"Chorus", "-M0", "", "Fx", 1, "ZorvaneAudio"}, // MIDI and audio input: an effect
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path product = home / "source" / c.name;
        fs::create_directories(product / "zorvane" / "widgets");
        std::ofstream(product / (std::string(c.name) + ".csd"))
            << "<CsoundSynthesizer>\n<CsOptions>\n"
            << c.options << "\n</CsOptions>\n<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \""
            << c.name << "\"" << c.form
            << "}]\n</Zorvane>\n<CsInstruments>\nksmps = 16\nnchnls = 2\n0dbfs = 1\n"
               "instr 1\nouts a(0), a(0)\nendin\n</CsInstruments>\n<CsScore>\ni 1 0 z\n"
               "</CsScore>\n</CsoundSynthesizer>\n";
        std::ofstream(product / "zorvane" / "widgets" / "form.js")
            << "this.props = {\"type\": \"form\"};\n";
        std::ofstream(product / "index.html") << "<html></html>\n";
        installAndLoad(c.name, product);
        v::PFactoryInfo factory{};
        ASSERT_EQ(module->factory->getFactoryInfo(&factory), v::kResultOk);
        EXPECT_STREQ(factory.vendor, c.vendor);
        v::PClassInfo2 info{};
        ASSERT_EQ(module->factory3->getClassInfo2(0, &info), v::kResultOk);
        EXPECT_STREQ(info.subCategories, c.subCategories);
        Instance instance(module->factory, classInfo.cid);
        ASSERT_TRUE(instance.ok());
        EXPECT_EQ(instance.component->getBusCount(v::kAudio, v::kInput), c.audioInputBuses);
        EXPECT_EQ(instance.component->getBusCount(v::kEvent, v::kInput), 1);
        EXPECT_EQ(instance.component->getBusCount(v::kAudio, v::kOutput), 1);
    }
}

TEST_F(ZorvaneModuleTest, BypassedOutputLagsByExactlyTheReportedLatency)
{
    installAndLoad("Tremolo", kTremolo);
    Instance instance(module->factory, classInfo.cid);
    ASSERT_TRUE(instance.start(nullptr, 48000, 256, v::kSample32));
    const int bypass = parameterIndex(*instance.controller, "bypass");
    ASSERT_GE(bypass, 0);
    // A latency of 0 would leave no lag to measure, so the test stops there.
    const auto latency = static_cast<size_t>(instance.processor->getLatencySamples());
    ASSERT_GT(latency, 0u);
    ParameterChanges on;
    on.add(bypass, 0, 1.0);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    ASSERT_EQ(instance.process(in, out, 256, &on), v::kResultOk);
    // Five silent blocks in all let earlier output run out. The search below takes the first
    // non-zero sample for the impulse, so any remnant would be mistaken for it.
    for (int block = 0; block < 4; ++block)
        ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
    // Opposite signs tell the channels apart, so swapped outputs would fail. Sent at frame 10, the
    // impulse has to come back within the same 256-frame block, which asks for a latency below
    // 246.
    in[0][10] = 1.0f;
    in[1][10] = -1.0f;
    ASSERT_EQ(instance.process(in, out, 256), v::kResultOk);
    for (int c = 0; c < 2; ++c)
    {
        size_t impulse = out[c].size();
        for (size_t i = 0; i < out[c].size(); ++i)
            if (out[c][i] != 0.0f)
            {
                impulse = i;
                break;
            }
        EXPECT_EQ(impulse, 10 + latency) << "channel " << c;
        EXPECT_FLOAT_EQ(out[c][10 + latency], c == 0 ? 1.0f : -1.0f);
    }
}

// A host's load of the module loads no HTTP library (nor the TLS one it brings): the editor's
// server comes from the library installed beside the module, loaded when an editor opens.
TEST_F(ZorvaneModuleTest, TheEditorsServerIsALibraryBesideTheModuleNotADependencyOfIt)
{
    installAndLoad("Tremolo", kTremolo);
    // RTLD_NOLOAD opens nothing new: it returns a handle only if this file is already in the
    // process, so the list describes the very module the fixture loaded. The handle still counts
    // as a reference, and dlclose gives back just that one.
    void* loaded = dlopen((binaries() / "Tremolo.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << dlerror();
    const auto needed = neededBy(loaded);
    dlclose(loaded);
    // neededBy returns an empty list on failure too, which would let the loop pass without
    // checking anything.
    ASSERT_FALSE(needed.empty());
    for (const std::string& library : needed)
        EXPECT_EQ(library.find("httplib"), std::string::npos) << library;

    // RTLD_NOW resolves every function at once, so a missing dependency shows up here instead of
    // at a later call.
    void* library = dlopen((binaries() / kServerLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The library exposes an entry function that returns a table of function pointers; the server
    // is driven through that table from here on.
    const auto entry =
        reinterpret_cast<const ZorvaneServerFunctions* (*)()>(dlsym(library, kServerLibraryEntry));
    ASSERT_NE(entry, nullptr);
    const ZorvaneServerFunctions& functions = *entry();
    // The table's own size must match this build's struct, or members could be read at the wrong
    // offsets.
    ASSERT_EQ(functions.size, sizeof(ZorvaneServerFunctions));
    void* server = functions.create("");
    ASSERT_NE(server, nullptr);
    const fs::path product = home / "Library" / "ZorvaneAudio" / "Tremolo";
    functions.start(server, product.c_str());
    EXPECT_TRUE(functions.isStarted(server));
    httplib::Client page("127.0.0.1", functions.port(server));
    const auto csd = page.Get("/Tremolo.csd");
    // The result is empty when the request itself failed, so it is tested before the response is
    // read.
    ASSERT_TRUE(csd);
    EXPECT_EQ(csd->status, 200);
    std::ifstream installed(product / "Tremolo.csd");
    EXPECT_EQ(csd->body, std::string(std::istreambuf_iterator<char>(installed), {}));
    functions.stop(server);
    EXPECT_FALSE(functions.isStarted(server));
    // The server's code and the function table live in the library, so the server must be stopped
    // and destroyed before the library is closed.
    functions.destroy(server);
    dlclose(library);
}

} // namespace
