// A product's presets: the files of its presets folder as the plug-in reads them, the program
// list and program change a VST 3 host recalls them through, the presets of the LV2 Turtle, and
// `zorvane preset save`, which writes one from the values a render would use.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include <atomic>
#include <future>
#include <regex>

#include "LV2Tools.h"
#include "PresetCommand.h"
#include "PreviewCommand.h"
#include "ProductPresets.h"
#include "ToolRun.h"
#include "VST3TestHost.h"
#include "Zorvane.h"
#include "ZorvaneInstall.h"
#include "ZorvaneLV2Describe.h"
#include "ZorvaneSavedState.h"
#include "vst3/VST3UnitInfo.h"

namespace fs = std::filesystem;
using namespace vst3test;
using zorvane_test::readText;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::writeText;

namespace
{

// The example products in the source tree. The tests copy them and change only the copies.
const fs::path kExamples = fs::path(ZORVANE_SOURCE_DIR) / "examples";

// Used to read the saved state that the LV2 Turtle embeds as base64 text.
std::vector<uint8_t> base64Decoded(const std::string& text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text)
    {
        const size_t digit = digits.find(c);
        if (digit == std::string::npos)
            break; // the padding
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        // Each digit adds six bits, and a byte is taken as soon as eight are waiting. For "TW" the
        // digits 19 and 22 make 12 bits, 1238; shifted right by 4 that is 77, the letter M, and 4
        // bits remain. Bits already used are pushed out at the top of the unsigned integer, and
        // the mask hides those still there.
        if ((count += 6) >= 8)
        {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

TEST(PresetFiles, EveryJsonObjectOfValuesIsAPresetNamedAfterItsFile)
{
    TemporaryFolder folder;
    // One entry per file in the presets folder, with the complaint it should cause.
    struct File
    {
        const char* name;
        const char* text;
        const char* problem; // nullptr: read, or silently passed over when not listed below
    };
    const File files[] = {
        {"Bright.json", R"({"gain": 0.5, "mode": "High", "file": "./a.wav"})", nullptr},
        {"Astral.json", R"({"gain": 1})", nullptr},
        {"Broken.json", R"({"gain": )", "not valid JSON"},
        {"List.json", R"([1, 2])", "not a JSON object"},
        {"Nested.json", R"({"gain": {"value": 1}})", "neither a number nor a text"},
        {"Empty channel.json", R"({"": 1})", "empty channel"},
        {".hidden.json", R"({"gain": 1})", nullptr},
        {"notes.txt", R"({"gain": 1})", nullptr},
    };
    for (const auto& file : files)
        writeText(folder.path() / "presets" / file.name, file.text);

    std::vector<std::string> problems;
    // The hidden file and the one that doesn't end in .json are neither read nor reported, so
    // eight files give two presets and four problems.
    const auto presets = zorvane::readPresets(folder.path(), problems);
    ASSERT_EQ(presets.size(), 2u);
    // Sorted by name: Bright was written first but is listed second.
    EXPECT_EQ(presets[0].name, "Astral");
    EXPECT_EQ(presets[1].name, "Bright");
    // In the file's order, texts kept as written.
    EXPECT_EQ(presets[1].values.dump(), R"({"gain":0.5,"mode":"High","file":"./a.wav"})");
    ASSERT_EQ(problems.size(), 4u);
    for (const auto& file : files)
    {
        if (!file.problem)
            continue;
        // A single problem line must name both the file and the reason. The order of the lines is
        // left open.
        const bool named = std::any_of(problems.begin(), problems.end(),
                                       [&](const std::string& line)
                                       {
                                           return line.find(file.name) != std::string::npos &&
                                                  line.find(file.problem) != std::string::npos;
                                       });
        EXPECT_TRUE(named) << file.name << " should be reported as " << file.problem;
    }

    std::vector<std::string> none;
    // A product without a presets folder is normal, so it gives an empty list and no problem.
    EXPECT_TRUE(zorvane::readPresets(folder.path() / "elsewhere", none).empty());
    EXPECT_TRUE(none.empty());
}

TEST(PresetFiles, PathsInsideTheProductTravelWithIt)
{
    const fs::path product = "/home/a/Library/ZorvaneAudio/Loop";
    // Each pair is checked in both directions: the stored form must expand to the used one, and
    // the used one must shrink back. A text that is no path of the product, such as "fast" or "",
    // passes through both unchanged.
    struct Case
    {
        const char* stored;
        const char* used;
    };
    const Case cases[] = {
        {"./samples/1-sine.wav", "/home/a/Library/ZorvaneAudio/Loop/samples/1-sine.wav"},
        {"/music/loop.wav", "/music/loop.wav"},
        {"fast", "fast"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zorvane::presetPath(c.stored, product), c.used) << c.stored;
        EXPECT_EQ(zorvane::portablePresetPath(c.used, product), c.stored) << c.used;
    }
    // Only paths below the folder itself: a sibling with the same prefix stays absolute.
    EXPECT_EQ(zorvane::portablePresetPath("/home/a/Library/ZorvaneAudio/Loopy/x.wav", product),
              "/home/a/Library/ZorvaneAudio/Loopy/x.wav");
    // The folder itself, with its trailing slash, is not a path below it and stays as it is.
    EXPECT_EQ(zorvane::portablePresetPath(product.string() + "/", product), product.string() + "/");
}

TEST(PresetFiles, ANameIsAFileNameOrRefused)
{
    struct Case
    {
        std::string name;
        // Empty when the name is refused.
        std::string file;
    };
    // Spaces inside a name and letters beyond ASCII are fine. Refused are an empty name, either
    // kind of slash, a space at either end, a control character and 101 characters. A leading dot
    // is refused as well: readPresets passes over hidden files, so such a preset would never be
    // listed.
    const Case cases[] = {
        {"Hard Chop", "Hard Chop.json"},
        {"Café (soft)", "Café (soft).json"},
        {"", ""},
        {"../up", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {".hidden", ""},
        {" padded", ""},
        {"padded ", ""},
        {"tab\there", ""},
        {std::string(101, 'x'), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zorvane::presetFileName(c.name), c.file) << c.name;
}

// The module installed in a temporary HOME, as a VST 3 host loads it.
class PresetModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name and the process id keep tests that run at the same time out of each
        // other's folders.
        home = fs::temp_directory_path() /
               ("zorvane_presets_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left behind.
        fs::remove_all(home);
        fs::create_directories(home);
        if (const char* previous = std::getenv("HOME"))
            savedHome = previous;
        // Set before start() loads the module, so that the product is looked up below the
        // temporary folder and not in the user's own.
        setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override
    {
        // The instance goes first, because its code lives in the module: unloading that earlier
        // would leave the instance's destructor calling into unmapped memory. HOME is restored
        // only after both are gone.
        instance.reset();
        module.reset();
        if (savedHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(home);
    }

    // A copy of an example (its presets replaced by those given, when any are) installed under
    // its name, and an instance of it started with handler as its component handler.
    void start(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& presets = {},
               bool keepPresets = true)
    {
        const fs::path copy = home / "src" / name;
        fs::create_directories(copy.parent_path());
        fs::copy(kExamples / name, copy, fs::copy_options::recursive);
        // Giving presets also removes the example's own, so the two sets never mix. An empty list
        // with keepPresets false leaves the product with none.
        if (!keepPresets || !presets.empty())
            fs::remove_all(copy / "presets");
        for (const auto& [file, text] : presets)
            writeText(copy / "presets" / file, text);

        zorvane::Install::Request request;
        request.name = name;
        request.modulePath = ZORVANE_MODULE;
        request.productDir = copy.string();
        request.home = home.string();
        // Makes the installation write the LV2 description too, which one of the tests reads from
        // the .lv2 folder.
        request.describeLv2 = zorvane::Install::describeLv2Bundle;
        const auto result = zorvane::Install::installProduct(request);
        // An ASSERT here returns from start() alone. That is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE, without which they would go on with a null instance.
        ASSERT_TRUE(result.ok) << result.message;
        bundle = result.bundlePath;
        module = std::make_unique<LoadedModule>(result.bundlePath + "/Contents/" +
                                                zorvane::Install::bundleArchitecture() + "/" +
                                                name + ".so");
        ASSERT_TRUE(module->ok()) << module->error();
        v::PClassInfo info{};
        ASSERT_EQ(module->factory->getClassInfo(0, &info), v::kResultOk);
        instance = std::make_unique<Instance>(module->factory, info.cid);
        ASSERT_TRUE(instance->ok());
        // The host's run loop: the idle pump runs when the test fires its timer.
        ASSERT_TRUE(instance->start(&runLoop, 48000, 256, v::kSample32));
        // Without a registered timer, fireTimers() would do nothing and the tests that wait for
        // the idle pump could not work.
        ASSERT_FALSE(runLoop.timers.empty());
        // The handler records what the plug-in tells its host, which restartedWithValues() later
        // searches.
        ASSERT_EQ(instance->controller->setComponentHandler(&handler), v::kResultOk);
        logPath = home / "Library" / "ZorvaneAudio" / name / (name + ".log");
    }

    v::IEditController& controller() { return *instance->controller; }

    // The parameter flagged as the program change; nothing when there is none.
    std::optional<v::ParameterInfo> programChange()
    {
        // Searches by flag, since the position of the program change among the parameters is not
        // fixed here.
        for (int i = 0; i < controller().getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            if (controller().getParameterInfo(i, info) == v::kResultOk &&
                (info.flags & v::ParameterInfo::kIsProgramChange))
                return info;
        }
        return std::nullopt;
    }

    // Finds a parameter by its short title, which carries the channel name.
    v::ParamID idOf(const std::string& channel)
    {
        for (int i = 0; i < controller().getParameterCount(); ++i)
        {
            v::ParameterInfo info{};
            if (controller().getParameterInfo(i, info) == v::kResultOk &&
                utf8(info.shortTitle) == channel)
                return info.id;
        }
        // ADD_FAILURE marks the test as failed but doesn't stop it, so the caller still needs some
        // id to go on with.
        ADD_FAILURE() << "no parameter " << channel;
        return v::kNoParamId;
    }

    // Asks the controller and converts its normalized value, so tests can compare in the units of
    // the preset files: a rate of 8, not its position between 0 and 1.
    double plain(const std::string& channel)
    {
        const v::ParamID id = idOf(channel);
        return controller().normalizedParamToPlain(id, controller().getParamNormalized(id));
    }

    // An empty result means that the controller has no unit interface or that its units are not
    // laid out as the condition below demands.
    std::vector<std::string> programNames()
    {
        std::vector<std::string> names;
        v::IUnitInfo* units = nullptr;
        if (instance->controller->queryInterface(v::IUnitInfo::iid.bytes,
                                                 reinterpret_cast<void**>(&units)) != v::kResultOk)
            return names;
        v::UnitInfo unit{};
        v::ProgramListInfo list{};
        // Accepts exactly one unit, the root, and exactly one program list, whose id must be the
        // one that unit refers to. Each call fills in what the next comparison reads, so the order
        // of the conditions matters.
        if (units->getUnitCount() == 1 && units->getUnitInfo(0, unit) == v::kResultOk &&
            unit.id == v::kRootUnitId && units->getProgramListCount() == 1 &&
            units->getProgramListInfo(0, list) == v::kResultOk && list.id == unit.programListId)
            for (int p = 0; p < list.programCount; ++p)
            {
                v::String128 name{};
                EXPECT_EQ(units->getProgramName(list.id, p, name), v::kResultOk);
                names.push_back(utf8(name));
            }
        // Gives back the reference that queryInterface added. Keeping it would hold the controller
        // alive after the instance is reset.
        units->release();
        return names;
    }

    // True once the host has been told that parameter values changed. The restart flags are bits,
    // so other flags in the same call do no harm.
    bool restartedWithValues() const
    {
        return std::any_of(handler.calls.begin(), handler.calls.end(),
                           [](const ComponentHandler::Call& call) {
                               return call.what == "restart" &&
                                      (static_cast<int>(call.value) & v::kParamValuesChanged);
                           });
    }

    fs::path home;
    std::string savedHome;
    std::string bundle;
    fs::path logPath;
    // Declared before the instance, which needs it loaded. TearDown resets both explicitly, in the
    // opposite order.
    std::unique_ptr<LoadedModule> module;
    RunLoopContext runLoop;
    std::unique_ptr<Instance> instance;
    ComponentHandler handler;
};

TEST_F(PresetModuleTest, TheExamplesPresetsAreTheRootUnitsProgramList)
{
    ASSERT_NO_FATAL_FAILURE(start("Tremolo"));
    EXPECT_EQ(programNames(), (std::vector<std::string>{"Gentle Sway", "Hard Chop"}));
    const auto program = programChange();
    ASSERT_TRUE(program);
    // A list of n programs has n - 1 steps: two presets give one step, with Gentle Sway at 0.0 and
    // Hard Chop at 1.0.
    EXPECT_EQ(program->stepCount, 1);
    EXPECT_EQ(program->unitId, v::kRootUnitId);
    EXPECT_TRUE(program->flags & v::ParameterInfo::kIsList);
    v::String128 text{};
    ASSERT_EQ(controller().getParamStringByValue(program->id, 1.0, text), v::kResultOk);
    EXPECT_EQ(utf8(text), "Hard Chop");
    // -1 is no normalized value, so a call that reports success without setting anything is
    // noticed.
    v::ParamValue typed = -1;
    ASSERT_EQ(controller().getParamValueByString(program->id, text, typed), v::kResultOk);
    EXPECT_EQ(typed, 1.0);
}

TEST_F(PresetModuleTest, AProgramChangeOnTheControllerRestoresThePresetsValues)
{
    ASSERT_NO_FATAL_FAILURE(start("Tremolo"));
    const auto program = programChange();
    ASSERT_TRUE(program);
    // The values are plain ones, and wave is the index of the list item the preset names.
    struct Case
    {
        double normalized;
        double gain, rate, depth, wave;
    };
    // Hard Chop, then Gentle Sway: every value follows, lists by their items.
    const Case cases[] = {{1.0, 0.9, 8, 1, 2}, {0.0, 1, 2, 0.3, 0}};
    for (const auto& c : cases)
    {
        // Forgets the restart of the previous case, which would otherwise make the check before
        // the idle tick fail.
        handler.calls.clear();
        ASSERT_EQ(controller().setParamNormalized(program->id, c.normalized), v::kResultOk);
        EXPECT_NEAR(plain("gain"), c.gain, 1e-6) << c.normalized;
        EXPECT_NEAR(plain("rate"), c.rate, 1e-6) << c.normalized;
        EXPECT_NEAR(plain("depth"), c.depth, 1e-6) << c.normalized;
        EXPECT_NEAR(plain("wave"), c.wave, 1e-6) << c.normalized;
        // The program parameter must keep the value the host gave it, even though restoring the
        // preset sets the other parameters.
        EXPECT_EQ(controller().getParamNormalized(program->id), c.normalized);
        // Not inside the host's call, which may hold a lock the host's answer takes: at the
        // next tick of the idle pump.
        EXPECT_FALSE(restartedWithValues());
        runLoop.fireTimers();
        EXPECT_TRUE(restartedWithValues()) << "the host is not told to read the values back";
    }
}

TEST_F(PresetModuleTest, AProgramChangeWithTheAudioIsTakenUpByTheIdlePump)
{
    ASSERT_NO_FATAL_FAILURE(start("Tremolo"));
    const auto program = programChange();
    ASSERT_TRUE(program);
    ParameterChanges changes;
    // The change comes with the audio block, at its first frame, and not through the controller.
    changes.add(program->id, 0, 1.0);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    ASSERT_EQ(instance->process(in, out, 256, &changes), v::kResultOk);
    EXPECT_NEAR(plain("rate"), 4.0, 1e-6); // restoring is main-side work
    // The block has only noted the program. This tick applies the values and tells the host about
    // them.
    runLoop.fireTimers();
    EXPECT_NEAR(plain("rate"), 8.0, 1e-6);
    EXPECT_NEAR(plain("depth"), 1.0, 1e-6);
    EXPECT_EQ(controller().getParamNormalized(program->id), 1.0);
    EXPECT_TRUE(restartedWithValues());
}

TEST_F(PresetModuleTest, APresetSetsTheStringChannelsItNamesInTheProductsFolder)
{
    ASSERT_NO_FATAL_FAILURE(start("LoopPlayer"));
    EXPECT_EQ(programNames(), (std::vector<std::string>{"Chord Only", "Half-Speed Beat"}));
    const auto program = programChange();
    ASSERT_TRUE(program);
    // With two presets, 0.0 selects the first, Chord Only.
    ASSERT_EQ(controller().setParamNormalized(program->id, 0.0), v::kResultOk);
    EXPECT_NEAR(plain("inputLevel"), 0.0, 1e-6);

    // The string channel is no host parameter, so the test looks for it in the saved state.
    const std::vector<uint8_t> bytes = instance->saveState();
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    std::string problem;
    // The last argument is the number of whole doubles that this many bytes could hold.
    const auto state =
        zorvane::SavedState::read(chunk, 0, static_cast<int>(bytes.size() / 8), problem);
    ASSERT_TRUE(state) << problem;
    // An absolute path in the installed product's folder under the temporary home, not in the copy
    // it was installed from.
    const std::string expected =
        (home / "Library" / "ZorvaneAudio" / "LoopPlayer" / "samples" / "10-chord.wav").string();
    EXPECT_TRUE(std::find(state->strings.begin(), state->strings.end(),
                          std::pair<std::string, std::string>{"sample", expected}) !=
                state->strings.end())
        << "the saved state lacks the preset's sample " << expected;
}

TEST_F(PresetModuleTest, ValuesAPresetCannotGiveAreSkippedWithARecord)
{
    // Odd mixes a usable rate with an unknown channel, an item that wave lacks and a depth beyond
    // its range. Broken is not JSON at all, so it must not become a program.
    ASSERT_NO_FATAL_FAILURE(
        start("Tremolo", {{"Odd.json", R"({"rate": 3, "nope": 1, "wave": "Sawtooth", "depth": 5})"},
                          {"Broken.json", "{"}}));
    EXPECT_EQ(programNames(), (std::vector<std::string>{"Odd"}));
    const auto program = programChange();
    ASSERT_TRUE(program);
    // One program leaves no steps, and 0.0 is the value that selects it.
    EXPECT_EQ(program->stepCount, 0);
    ASSERT_EQ(controller().setParamNormalized(program->id, 0.0), v::kResultOk);
    EXPECT_NEAR(plain("rate"), 3.0, 1e-6);
    EXPECT_NEAR(plain("wave"), 0.0, 1e-6);  // its default
    EXPECT_NEAR(plain("depth"), 1.0, 1e-6); // held to its range
    EXPECT_NEAR(plain("gain"), 1.0, 1e-6);  // not named: its default
    // Read after the program change, since the skipped values are recorded when the preset is
    // applied.
    const std::string log = readText(logPath);
    EXPECT_NE(log.find("Preset \"Odd\": channel \"nope\" skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Sawtooth\" is no value of \"wave\""), std::string::npos) << log;
    EXPECT_NE(log.find("Broken.json: not valid JSON"), std::string::npos) << log;
}

TEST_F(PresetModuleTest, AProductWithoutPresetsHasNoProgramList)
{
    ASSERT_NO_FATAL_FAILURE(start("Tremolo", {}, false));
    EXPECT_FALSE(programChange());
    void* units = nullptr;
    // Without presets the controller doesn't offer the unit interface at all, instead of offering
    // an empty list.
    EXPECT_EQ(instance->controller->queryInterface(v::IUnitInfo::iid.bytes, &units),
              v::kNoInterface);
    EXPECT_EQ(units, nullptr);
}

TEST_F(PresetModuleTest, TheLv2DescriptionCarriesThePresetsWithTheirStringChannels)
{
    ASSERT_NO_FATAL_FAILURE(start("LoopPlayer"));
    const fs::path lv2 = home / ".lv2" / "LoopPlayer.lv2";
    const std::string turtle = readText(lv2 / "LoopPlayer.ttl");
    for (const char* expected :
         {"a pset:Preset", "rdfs:label \"Chord Only\"", "rdfs:label \"Half-Speed Beat\"",
          "lv2:symbol \"inputLevel\"", "a atom:Chunk", "^^xsd:base64Binary"})
        EXPECT_NE(turtle.find(expected), std::string::npos) << expected << "\n" << turtle;
    // The module wrote the description elsewhere: the first preset's state names the sample
    // from the product's folder, not from where the module found it then.
    const size_t value = turtle.find("rdf:value \"");
    ASSERT_NE(value, std::string::npos);
    // 11 is the length of the searched text including its opening quote, so from is the first
    // base64 digit. The text ends at the next quote.
    const size_t from = value + 11;
    const std::vector<uint8_t> bytes =
        base64Decoded(turtle.substr(from, turtle.find('"', from) - from));
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    std::string problem;
    const auto state = zorvane::SavedState::read(chunk, 0, 4, problem);
    ASSERT_TRUE(state) << problem;
    // Relative to the product's folder, unlike the state a running instance saves, which holds the
    // absolute path.
    EXPECT_EQ(state->strings, (std::vector<std::pair<std::string, std::string>>{
                                  {"sample", "./samples/10-chord.wav"}}));
    // Comes after the checks that need only the file, so those still run on a machine without the
    // tool.
    if (!zorvane_test::haveLv2Info())
        GTEST_SKIP() << "lv2info is not installed (Debian package lilv-utils)";
    // lilv, as LV2 hosts use it, finds them beside the plug-in.
    std::string uri;
    const size_t start = turtle.find("<urn:zorvane:plugin:");
    ASSERT_NE(start, std::string::npos);
    // Takes the URI without its angle brackets: one character past the opening one, up to the
    // closing one.
    uri = turtle.substr(start + 1, turtle.find('>', start) - start - 1);
    const auto info = zorvane_test::lv2Info(home / ".lv2", uri);
    EXPECT_NE(info.output.find("Chord Only"), std::string::npos) << info.output << info.errors;
    EXPECT_NE(info.output.find("Half-Speed Beat"), std::string::npos) << info.output << info.errors;
}

// `zorvane preset save`: the tool run as an author runs it.
class PresetSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"Tremolo", "LoopPlayer"})
        {
            fs::copy(kExamples / name, folder.path() / name, fs::copy_options::recursive);
            // Starts without presets, so any file found there later was written by the tool.
            fs::remove_all(folder.path() / name / "presets");
        }
    }
    zorvane_test::ToolRun save(const std::string& arguments)
    {
        // HOME points into the temporary folder, so the tool doesn't see or touch the user's own
        // products.
        return runTool("preset save " + arguments, folder.path(),
                       {{"HOME", (folder.path() / "home").string()}});
    }
    nlohmann::json preset(const std::string& product, const std::string& name)
    {
        // The parser throws on text that isn't JSON, which fails the test.
        return nlohmann::json::parse(
            readText(folder.path() / product / "presets" / (name + ".json")));
    }
    TemporaryFolder folder;
};

TEST_F(PresetSaveTest, WritesEveryParameterAndTheStringChannelsSet)
{
    const fs::path tremolo = folder.path() / "Tremolo";
    const auto run = save(shellQuoted(tremolo.string()) +
                          " 'Slow Deep' --set rate=1.5 --set depth=0.9 --set wave=Triangle");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Slow Deep"), std::string::npos) << run.out;
    // Gain and bypass were not set on the command line, yet they are in the file with their
    // defaults. Wave is stored as the item's text, not its index.
    EXPECT_EQ(preset("Tremolo", "Slow Deep"),
              nlohmann::json::parse(
                  R"({"gain": 1, "rate": 1.5, "depth": 0.9, "bypass": 0, "wave": "Triangle"})"));

    // A file of the product is named from the product's folder, wherever it is installed.
    const fs::path loop = folder.path() / "LoopPlayer";
    // The sample is given as an absolute path inside the product and must be saved relative to it.
    const auto sample =
        save(shellQuoted(loop.string()) + " Noise --set sample=" +
             shellQuoted((loop / "samples" / "2-noise.wav").string()) + " --set speed=2");
    ASSERT_EQ(sample.status, 0) << sample.err;
    const auto saved = preset("LoopPlayer", "Noise");
    EXPECT_EQ(saved["sample"], "./samples/2-noise.wav");
    EXPECT_EQ(saved["speed"], 2);
    // Not set on the command line, so this is the default. The comparison is exact: 0.7 that had
    // passed through a 32-bit float would differ.
    EXPECT_EQ(saved["sampleLevel"], 0.7);
}

TEST_F(PresetSaveTest, RefusesWhatWouldNotBeAPresetOfTheProduct)
{
    const std::string tremolo = shellQuoted((folder.path() / "Tremolo").string());
    // Gives the "Taken" case below a file to collide with.
    ASSERT_EQ(save(tremolo + " Taken").status, 0);
    struct Case
    {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {tremolo + " Other --set speed=1", "no parameter or string channel \"speed\""},
        {tremolo + " Other --set rate=fast", "\"fast\" is no value of parameter \"rate\""},
        {tremolo + " Other --set rate", "--set takes CHANNEL=VALUE"},
        {tremolo + " Taken", "exists already"},
        {tremolo + " ../Up", "cannot name a preset"},
        {shellQuoted((folder.path() / "nowhere").string()) + " Other", "not a product folder"},
        {tremolo, "takes a product folder and a preset name"},
    };
    for (const auto& c : cases)
    {
        const auto run = save(c.arguments);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        // Exactly one line break, so each refusal is a single line of text.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The refused runs must not leave a partly written preset behind.
    EXPECT_FALSE(fs::exists(folder.path() / "Tremolo" / "presets" / "Other.json"));
    EXPECT_FALSE(fs::exists(folder.path() / "Up.json"));
    // With --force the same name is accepted, and the new rate shows that the file was really
    // replaced.
    EXPECT_EQ(save(tremolo + " Taken --force --set rate=9").status, 0);
    EXPECT_EQ(preset("Tremolo", "Taken")["rate"], 9);
}

TEST(PresetFromPreview, EveryMessageOfAScriptGivesItsChannelsValue)
{
    using zorvane::Engine;
    // One idle call's script: a whole state with text the plug-in escapes, a value, a state
    // without a value, and a later state of the first channel.
    const std::string script =
        Engine::getWidgetUpdateScript("title",
                                      std::string(R"({"text":"a`b ${x}","value":"one"})")) +
        Engine::getWidgetUpdateScript("gain", 0.25f) +
        Engine::getWidgetUpdateScript("form", std::string(R"({"type":"form"})")) +
        Engine::getWidgetUpdateScript("level", std::string(R"({"value":3})")) +
        Engine::getWidgetUpdateScript("title", std::string(R"({"value":"two"})"));
    // form already has a value. Its message in the script carries none, so the old value must
    // survive.
    std::map<std::string, nlohmann::json> values{{"form", "kept"}};
    // Updates the map in place, message by message, so title ends as "two" and not "one".
    zorvane_tool::readWidgetUpdate(script, values);
    const std::map<std::string, nlohmann::json> expected{
        {"form", "kept"}, {"gain", 0.25}, {"level", 3}, {"title", "two"}};
    EXPECT_EQ(values, expected);
    // This call names a parameter index and no channel, so it must leave the map as it is.
    zorvane_tool::readWidgetUpdate("sendParameterValueFromEditor(0, 0.250000);", values);
    EXPECT_EQ(values, expected);
}

TEST_F(PresetSaveTest, StartsFromTheValuesOfARunningPreview)
{
    const fs::path loop = folder.path() / "LoopPlayer";
    std::atomic<bool> stop{false};
    // Carries the address from the preview's thread to this one. The future is taken before the
    // thread starts.
    std::promise<std::string> served;
    auto address = served.get_future();
    zorvane_tool::PreviewOptions options;
    options.product = loop.string();
    options.stop = &stop;
    options.serving = [&served](const std::string& url) { served.set_value(url); };
    std::ostringstream out;
    std::ostringstream errors;
    // The future of std::async waits in its destructor until the preview returns, so something has
    // to set the stop flag on every way out of this test.
    auto preview =
        std::async(std::launch::async, [&] { return zorvane_tool::preview(options, out, errors); });
    // Declared after the preview's future and therefore destroyed before it. The flag is then set
    // even when an ASSERT returns early, and the future's destructor doesn't wait forever.
    struct Stop
    {
        std::atomic<bool>& flag;
        ~Stop() { flag = true; }
    } stopping{stop};
    // Bounds a preview that never starts, which a loaded machine never reaches.
    ASSERT_EQ(address.wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << errors.str();
    const std::string url = address.get();

    // A page moves the sample level (the third parameter, 0 to 1) and picks a sample.
    httplib::Client page("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
    page.set_read_timeout(15, 0);
    const auto bridge = page.Get("/.zorvane/bridge.js");
    ASSERT_TRUE(bridge);
    std::smatch generation;
    // The bridge script holds the number of the page's generation. The requests below send it back
    // in their query, as the page itself would.
    ASSERT_TRUE(std::regex_search(bridge->body, generation, std::regex(R"(generation = (\d+);)")));
    const std::string query = "?generation=" + generation[1].str();
    const auto send = [&](const nlohmann::json& payload)
    {
        // The payload travels as a text inside the outer object, so it is dumped to JSON twice.
        return page.Post(
            "/.zorvane/message" + query,
            nlohmann::json{{"command", "parameterChange"}, {"obj", payload.dump()}}.dump(),
            "text/plain");
    };
    // Reports the page as loaded before it sends any values.
    ASSERT_TRUE(page.Post("/.zorvane/loaded" + query, "", "text/plain"));
    ASSERT_TRUE(send({{"paramIdx", 2}, {"value", 0.4}}));
    ASSERT_TRUE(send({{"channelType", "string"},
                      {"channel", "sample"},
                      {"value", (loop / "samples" / "2-noise.wav").string()}}));

    // Reads the values while the preview is still running. The stop flag is set only when the test
    // ends.
    const auto run = save(shellQuoted(loop.string()) + " Live --from-preview " + shellQuoted(url) +
                          " --set speed=1.5");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto saved = preset("LoopPlayer", "Live");
    EXPECT_EQ(saved["sampleLevel"], 0.4) << saved.dump();
    // The page sent the absolute path, and the preset still stores it relative to the product.
    EXPECT_EQ(saved["sample"], "./samples/2-noise.wav") << saved.dump();
    EXPECT_EQ(saved["speed"], 1.5) << saved.dump(); // --set still has the last word
    // Neither the page nor the command line touched this one, so it keeps its default.
    EXPECT_EQ(saved["inputLevel"], 1) << saved.dump();

    // No preview is expected to listen on port 1, so the tool must fail with a message instead of
    // saving defaults.
    const auto nobody = save(shellQuoted(loop.string()) + " Other --from-preview 1");
    EXPECT_NE(nobody.status, 0);
    EXPECT_NE(nobody.err.find("no zorvane preview answers"), std::string::npos) << nobody.err;
}

} // namespace
