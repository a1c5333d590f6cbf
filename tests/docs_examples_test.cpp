// Runs every example of the product author's guide, docs/authoring.md, so that the guide
// cannot drift from what the plug-in does. Each fenced block of the guide names its role in
// its info string (```csd example=gain), and every block must have a role this test runs:
//
//   csd example=N [product=P]     a whole CSD, installed as product P and run by the plug-in
//   json section=S                an interface section for instrument examples
//   csound instr=N section=S      instruments of a product with section S, a standard
//                                 header and the score "i 1 0 z"
//   json expect=N                 what running example N gives (see checkExpectations)
//   text log=N                    lines example N writes to its log; "..." matches any text
//   json page=N csd=E             messages the page posts to a running example E, then
//                                 checked against expect=N
//   json file=E:path              a file written into example E's folder before it runs
//   json entry=N / json result=N  interface section entries and what the widget list holds
//                                 for them (the members shown)
//   js descriptor=N verdict=V     a widget script whose props the plug-in accepts or rejects
//   js listener=N csd=E           page code run in node with the scripts example E sent
//   text output=N                 what the page code prints
//   text layout=P                 the folder layout of example product P in examples/
//
// The commands listed under "The zorvane command" are checked against the command's help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IFileChooser.h"
#include "IPlugParameter.h"
#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_test;
using nlohmann::json;

const fs::path guidePath = fs::path(ZORVANE_SOURCE_DIR) / "docs" / "authoring.md";
const fs::path examplesDirectory = fs::path(ZORVANE_SOURCE_DIR) / "examples";
constexpr double rate = 44100.0;

struct Block
{
    std::string language;
    std::map<std::string, std::string> attributes;
    std::string text;
    int line = 0;

    std::string get(const std::string& key) const
    {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::string() : found->second;
    }
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Block> readBlocks()
{
    std::vector<Block> blocks;
    std::istringstream lines(readText(guidePath));
    std::string line;
    int number = 0;
    Block* open = nullptr;
    while (std::getline(lines, line))
    {
        ++number;
        if (line.rfind("```", 0) != 0)
        {
            if (open)
                open->text += line + "\n";
            continue;
        }
        if (open)
        {
            open = nullptr;
            continue;
        }
        Block block;
        block.line = number;
        std::istringstream words(line.substr(3));
        words >> block.language;
        std::string word;
        while (words >> word)
        {
            const auto equals = word.find('=');
            if (equals == std::string::npos)
                block.attributes[word] = "";
            else
                block.attributes[word.substr(0, equals)] = word.substr(equals + 1);
        }
        blocks.push_back(block);
        open = &blocks.back();
    }
    return blocks;
}

const std::vector<Block>& guide()
{
    static const std::vector<Block> blocks = readBlocks();
    return blocks;
}

// The first block with the attribute key=value (and the given language, unless empty).
const Block* findBlock(const std::string& key, const std::string& value,
                       const std::string& language = "")
{
    for (const auto& block : guide())
        if (block.get(key) == value && block.attributes.count(key) &&
            (language.empty() || block.language == language))
            return &block;
    return nullptr;
}

std::vector<const Block*> blocksWith(const std::string& key)
{
    std::vector<const Block*> found;
    for (const auto& block : guide())
        if (block.attributes.count(key))
            found.push_back(&block);
    return found;
}

std::string where(const Block& block)
{
    return "docs/authoring.md:" + std::to_string(block.line);
}

// Every example's CSD: given whole, or made of an interface section and instruments.
std::string csdOf(const std::string& name)
{
    if (const auto* whole = findBlock("example", name, "csd"))
        return whole->text;
    const auto* instruments = findBlock("instr", name, "csound");
    if (!instruments)
        return "";
    const auto* section = findBlock("section", instruments->get("section"), "json");
    if (!section)
        return "";
    return "<CsoundSynthesizer>\n<Zorvane>\n" + section->text +
           "</Zorvane>\n<CsInstruments>\nksmps = 32\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n\n" +
           instruments->text +
           "</CsInstruments>\n<CsScore>\ni 1 0 z\n</CsScore>\n"
           "</CsoundSynthesizer>\n";
}

std::string productOf(const std::string& name)
{
    const auto* whole = findBlock("example", name, "csd");
    return whole && !whole->get("product").empty() ? whole->get("product") : "Example";
}

// "$HOME" in the guide's texts stands for the home directory.
std::string expandHome(std::string text, const std::string& home)
{
    for (auto at = text.find("$HOME"); at != std::string::npos; at = text.find("$HOME", at))
    {
        text.replace(at, 5, home);
        at += home.size();
    }
    return text;
}

json expandHome(const json& value, const std::string& home)
{
    if (value.is_string())
        return expandHome(value.get<std::string>(), home);
    json copy = value;
    if (value.is_structured())
        for (auto& member : copy)
            member = expandHome(member, home);
    return copy;
}

// The expected members, and only those, must be in actual; numbers within 1e-6.
void expectMembers(const json& expected, const json& actual, const std::string& path)
{
    if (expected.is_number() && actual.is_number())
    {
        EXPECT_NEAR(actual.get<double>(), expected.get<double>(), 1e-6) << path;
    }
    else if (expected.is_object())
    {
        ASSERT_TRUE(actual.is_object()) << path << " is " << actual.dump();
        for (const auto& [key, member] : expected.items())
        {
            ASSERT_TRUE(actual.contains(key))
                << path << "." << key << " missing in " << actual.dump();
            expectMembers(member, actual[key], path + "." + key);
        }
    }
    else if (expected.is_array())
    {
        ASSERT_TRUE(actual.is_array()) << path << " is " << actual.dump();
        ASSERT_EQ(actual.size(), expected.size()) << path << ": " << actual.dump();
        for (std::size_t i = 0; i < expected.size(); ++i)
            expectMembers(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
    }
    else
    {
        EXPECT_EQ(actual, expected) << path;
    }
}

// Log lines of the guide: "..." matches any text; every line must match a line of the log,
// in the order given.
void expectLogLines(const std::string& expected, const std::string& log, const std::string& at)
{
    std::istringstream wanted(expected);
    std::vector<std::string> logLines;
    std::istringstream logStream(log);
    // The guide shows records without the time stamp that starts each line of the file.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (#\d+ )?)");
    for (std::string line; std::getline(logStream, line);)
        logLines.push_back(std::regex_replace(line, stamp, ""));
    std::size_t next = 0;
    for (std::string line; std::getline(wanted, line);)
    {
        std::string pattern;
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            if (line.compare(i, 3, "...") == 0)
            {
                pattern += ".*";
                i += 2;
            }
            else if (std::string("\\^$.|?*+()[]{}").find(line[i]) != std::string::npos)
                pattern += std::string("\\") + line[i];
            else
                pattern += line[i];
        }
        const std::regex matcher(pattern);
        while (next < logLines.size() && !std::regex_match(logLines[next], matcher))
            ++next;
        ASSERT_LT(next, logLines.size()) << at << ": no log line " << line << " in order in\n"
                                         << log;
        ++next;
    }
}

// An example's product folder under a temporary HOME, with the widget scripts and samples of
// the bundled examples and the example's own files.
class ExampleFolder
{
public:
    ExampleFolder(const std::string& name, const std::string& productName)
        : product(productName), home(fs::canonical(product.home()).string())
    {
        fs::create_directories(fs::path(product.productDir()) / "zorvane" / "widgets");
        for (const auto& bundled : fs::directory_iterator(examplesDirectory))
        {
            const auto widgets = bundled.path() / "zorvane" / "widgets";
            if (fs::is_directory(widgets))
                fs::copy(widgets, fs::path(product.productDir()) / "zorvane" / "widgets",
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        fs::copy(examplesDirectory / "LoopPlayer" / "samples",
                 fs::path(product.productDir()) / "samples", fs::copy_options::recursive);
        for (const auto* file : blocksWith("file"))
        {
            const auto target = file->get("file");
            const auto colon = target.find(':');
            if (target.substr(0, colon) == name)
                product.writeFile(target.substr(colon + 1), file->text);
        }
    }

    ScopedProduct product;
    std::string home;
};

// An example product run by the plug-in as a host runs it, its editor open and the page
// ready.
class RunningExample
{
public:
    RunningExample(const std::string& name, const json& expect)
        : folder(name, productOf(name)), product(folder.product), home(folder.home)
    {
        product.writeCsd(csdOf(name));
        chooser = std::make_shared<iplug::ScriptedFileChooser>();
        if (expect.contains("panel"))
            chooser->AddChoice(expandHome(expect["panel"].get<std::string>(), home));
        iplug::IFileChooser::SetFileChooser(chooser);
        host = std::make_unique<iplug::HostDriver>(
            std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{}));
        host->setProcessing(rate, 256);
        int parent = 0;
        plugin().OpenWindow(&parent);
        web->SimulatePageLoaded();
        postFromPage(R"({"command": "zorvaneIsReadyToLoad", "obj": "{}"})");
    }

    ~RunningExample()
    {
        host.reset();
        iplug::IFileChooser::SetFileChooser(nullptr);
    }

    ZorvaneProcessor& plugin() { return zorvaneOf(*host); }

    void postFromPage(const std::string& message) { web->SimulateMessage(message); }

    // Sets parameters by name to plain values, as host automation does.
    void automate(const json& values)
    {
        for (const auto& [name, value] : values.items())
        {
            int index = -1;
            for (int i = 0; i < plugin().NParams(); ++i)
                if (plugin().GetParam(i)->GetName() == name)
                    index = i;
            ASSERT_GE(index, 0) << "no parameter " << name;
            host->automate(index, plugin().GetParam(index)->ToNormalized(value.get<double>()));
        }
    }

    // Runs with a constant input per channel, idle calls between blocks as a host makes them.
    void run(double seconds, const std::vector<double>& input)
    {
        const int frames = static_cast<int>(seconds * rate);
        for (int done = 0; done < frames; done += 441)
        {
            const int n = std::min(441, frames - done);
            Planar in;
            for (const double value : input)
                in.emplace_back(static_cast<std::size_t>(n), value);
            lastOutput = host->process(in, n);
            host->idle();
        }
    }

    std::string log() const
    {
        return readText(zorvane::File::withExtension(product.csdPath(), ".log"));
    }

    ExampleFolder folder;
    ScopedProduct& product;
    const std::string& home;
    iplug::ScopedRecordingWebView web;
    std::shared_ptr<iplug::ScriptedFileChooser> chooser;
    std::unique_ptr<iplug::HostDriver> host;
    Planar lastOutput;
};

std::string stringChannel(CSOUND* csound, const std::string& name)
{
    std::vector<char> text(
        static_cast<std::size_t>(std::max(csoundGetChannelDatasize(csound, name.c_str()), 1)) + 1,
        '\0');
    csoundGetStringChannel(csound, name.c_str(), text.data());
    return text.data();
}

// An expect block's members:
//   "seconds"     how long the example runs (0.1 when not given)
//   "set"         parameters set by name to plain values before it runs
//   "input"       a constant input value per channel (silence when not given)
//   "output"      the last output frame, per channel
//   "parameters"  the host parameters' names in order
//   "channelIO"   the channel I/O string the plug-in announces
//   "widgets"     members of widgets, by channel, after the run
//   "samples"     number of points a table widget shows, by channel
//   "channels"    control channel values; "strings" string channel values
//   "tables"      function table lengths, by table number
//   "panel"       the path the file panel answers with
//   "edits"       what the plug-in told the host of its parameters, in order: "begin N",
//                 "change N VALUE" (normalised), "end N"
void checkExpectations(RunningExample& example, const json& expect, const std::string& at)
{
    auto& engine = example.plugin().engine;
    const auto section = [&](const char* key)
    { return expect.contains(key) ? expect[key] : json::object(); };
    const json widgetsOf = section("widgets");
    const json samplesOf = section("samples");
    const json channelsOf = section("channels");
    const json stringsOf = section("strings");
    const json tablesOf = section("tables");
    if (expect.contains("parameters"))
    {
        std::vector<std::string> names;
        for (int i = 0; i < example.plugin().NParams(); ++i)
            names.emplace_back(example.plugin().GetParam(i)->GetName());
        EXPECT_EQ(json(names), expect["parameters"]) << at;
    }
    if (expect.contains("channelIO"))
    {
        EXPECT_EQ(zorvane::Engine::getIOChannalConfig(""), expect["channelIO"]) << at;
    }
    if (expect.contains("output"))
    {
        ASSERT_EQ(example.lastOutput.size(), expect["output"].size()) << at;
        for (std::size_t c = 0; c < example.lastOutput.size(); ++c)
            EXPECT_NEAR(example.lastOutput[c].back(), expect["output"][c].get<double>(), 1e-6)
                << at << " channel " << c;
    }
    for (const auto& [channel, members] : widgetsOf.items())
    {
        const auto [widget, found] = engine.getWidget(channel);
        ASSERT_TRUE(found) << at << ": no widget " << channel;
        expectMembers(expandHome(members, example.home), *widget, at + " " + channel);
    }
    for (const auto& [channel, count] : samplesOf.items())
    {
        const auto [widget, found] = engine.getWidget(channel);
        ASSERT_TRUE(found) << at << ": no widget " << channel;
        EXPECT_NEAR(static_cast<double>((*widget)["samples"].size()), count.get<double>(), 1.0)
            << at << " " << channel;
    }
    for (const auto& [name, value] : channelsOf.items())
        EXPECT_NEAR(csoundGetControlChannel(engine.csound, name.c_str(), nullptr),
                    value.get<double>(), 1e-6)
            << at << " channel " << name;
    for (const auto& [name, value] : stringsOf.items())
        EXPECT_EQ(stringChannel(engine.csound, name),
                  expandHome(value.get<std::string>(), example.home))
            << at << " string channel " << name;
    if (expect.contains("edits"))
    {
        std::vector<std::string> edits;
        for (const auto& event : example.host->paramEvents())
        {
            std::ostringstream edit;
            edit << (event.kind == iplug::HostDriver::ParamEvent::kBegin    ? "begin "
                     : event.kind == iplug::HostDriver::ParamEvent::kInform ? "change "
                                                                            : "end ")
                 << event.paramIdx;
            if (event.kind == iplug::HostDriver::ParamEvent::kInform)
                edit << " " << event.normalizedValue;
            edits.push_back(edit.str());
        }
        EXPECT_EQ(json(edits), expect["edits"]) << at;
    }
    for (const auto& [number, length] : tablesOf.items())
        EXPECT_EQ(csoundTableLength(engine.csound, std::stoi(number)), length.get<int>())
            << at << " table " << number;
}

json expectationsOf(const std::string& name)
{
    const auto* block = findBlock("expect", name, "json");
    return block ? json::parse(block->text) : json::object();
}

// Runs example N (with the page messages of a page block, when given) and checks its
// expect and log blocks.
void runAndCheck(const std::string& name, const std::string& csdName,
                 const std::vector<std::string>& pageMessages, const std::string& at)
{
    const json expect = expectationsOf(name);
    RunningExample example(csdName, expect);
    example.automate(expect.contains("set") ? expect["set"] : json::object());
    for (const auto& message : pageMessages)
        example.postFromPage(message);
    std::vector<double> input = {0.0, 0.0};
    if (expect.contains("input"))
        input = expect["input"].get<std::vector<double>>();
    example.run(expect.value("seconds", 0.1), input);
    checkExpectations(example, expect, at);
    if (const auto* log = findBlock("log", name, "text"))
        expectLogLines(expandHome(log->text, example.home), example.log(), where(*log));
}

TEST(Guide, EveryBlockIsAnExampleThatRuns)
{
    const std::set<std::string> roles = {"example",  "section", "instr", "expect", "log",
                                         "page",     "file",    "entry", "result", "descriptor",
                                         "listener", "output",  "layout"};
    ASSERT_FALSE(guide().empty()) << guidePath;
    for (const auto& block : guide())
    {
        bool known = false;
        for (const auto& [key, value] : block.attributes)
            known = known || roles.count(key);
        EXPECT_TRUE(known) << where(block) << ": a block without a role is not run";
    }
    // Expectations and logs belong to examples that exist.
    for (const char* key : {"expect", "log", "result", "output"})
        for (const auto* block : blocksWith(key))
        {
            const auto name = block->get(key);
            const bool runs = findBlock("example", name) || findBlock("instr", name) ||
                              findBlock("page", name) || findBlock("entry", name) ||
                              findBlock("listener", name);
            EXPECT_TRUE(runs) << where(*block) << ": nothing runs " << name;
        }
}

TEST(Guide, ExamplesRunAsDescribed)
{
    for (const auto* block : blocksWith("example"))
    {
        SCOPED_TRACE(where(*block));
        const auto name = block->get("example");
        EXPECT_TRUE(findBlock("expect", name) || findBlock("log", name))
            << "example " << name << " states no effect";
        runAndCheck(name, name, {}, where(*block));
    }
    for (const auto* block : blocksWith("instr"))
    {
        SCOPED_TRACE(where(*block));
        const auto name = block->get("instr");
        ASSERT_TRUE(findBlock("section", block->get("section"), "json"))
            << "no section " << block->get("section");
        EXPECT_TRUE(findBlock("expect", name) || findBlock("log", name))
            << "example " << name << " states no effect";
        runAndCheck(name, name, {}, where(*block));
    }
}

TEST(Guide, PageMessagesHaveTheirEffect)
{
    for (const auto* block : blocksWith("page"))
    {
        SCOPED_TRACE(where(*block));
        std::vector<std::string> messages;
        const auto list = json::parse(block->text);
        ASSERT_TRUE(list.is_array());
        for (const auto& message : list)
            messages.push_back(message.dump());
        ASSERT_FALSE(csdOf(block->get("csd")).empty()) << "no example " << block->get("csd");
        runAndCheck(block->get("page"), block->get("csd"), messages, where(*block));
    }
}

TEST(Guide, EntriesBecomeTheWidgetsShown)
{
    for (const auto* block : blocksWith("entry"))
    {
        SCOPED_TRACE(where(*block));
        const auto name = block->get("entry");
        const auto* result = findBlock("result", name, "json");
        ASSERT_NE(result, nullptr) << "entry " << name << " without a result";
        ExampleFolder example("entries",
                              block->get("product").empty() ? "Example" : block->get("product"));
        const auto entry = json::parse(block->text);
        std::vector<json> widgets;
        zorvane::Parser::parseContent(entry.is_array() ? entry.dump() : "[" + entry.dump() + "]",
                                      widgets);
        const auto expected = expandHome(json::parse(result->text), example.home);
        if (expected.is_array())
            expectMembers(expected, json(widgets), where(*result));
        else
        {
            ASSERT_EQ(widgets.size(), 1u);
            expectMembers(expected, widgets[0], where(*result));
        }
    }
}

TEST(Guide, DescriptorsAreAcceptedOrRejected)
{
    for (const auto* block : blocksWith("descriptor"))
    {
        SCOPED_TRACE(where(*block));
        const auto verdict = block->get("verdict");
        ASSERT_TRUE(verdict == "accepted" || verdict == "rejected") << verdict;
        testing::internal::CaptureStderr();
        const auto props = zorvane::File::extractPropsFromJS(block->text);
        testing::internal::GetCapturedStderr();
        if (verdict == "accepted")
        {
            ASSERT_TRUE(props.is_object());
            EXPECT_EQ(props.value("type", ""), block->get("descriptor"));
        }
        else
            EXPECT_TRUE(props.is_null()) << props.dump();
    }
}

TEST(Guide, PageCodeSeesWhatThePluginSends)
{
    for (const auto* block : blocksWith("listener"))
    {
        SCOPED_TRACE(where(*block));
        const auto name = block->get("listener");
        const auto* output = findBlock("output", name, "text");
        ASSERT_NE(output, nullptr) << "page code " << name << " without an output";
        const json expect = expectationsOf(block->get("csd"));
        std::vector<std::string> scripts;
        {
            RunningExample example(block->get("csd"), expect);
            example.run(expect.value("seconds", 0.1), {0.0, 0.0});
            scripts = example.web->scripts;
        }
        // A page of its own in node: the window and document the scripts talk to.
        std::string program = R"(
const listeners = {};
const on = (type, f) => (listeners[type] = listeners[type] || []).push(f);
globalThis.window = { addEventListener: on, postMessage: (data) => (listeners.message || []).forEach((f) => f({ data })) };
globalThis.document = { addEventListener: on, dispatchEvent: (e) => (listeners[e.type] || []).forEach((f) => f(e)) };
globalThis.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init && init.detail; } };
globalThis.IPlugSendMsg = (message) => console.log("sent " + JSON.stringify(message));
)";
        program += block->text;
        for (const auto& script : scripts)
            program += "\ntry {" + script +
                       "\n} catch (error) { console.log('script failed: ' + error); }\n";
        const auto file =
            fs::temp_directory_path() / ("guide_page_" + std::to_string(::getpid()) + ".js");
        const auto printed =
            fs::temp_directory_path() / ("guide_page_" + std::to_string(::getpid()) + ".out");
        std::ofstream(file) << program;
        const std::string command =
            "node '" + file.string() + "' > '" + printed.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        const auto text = readText(printed);
        fs::remove(file);
        fs::remove(printed);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        EXPECT_EQ(text, output->text);
    }
}

TEST(Guide, LayoutIsTheExampleProducts)
{
    for (const auto* block : blocksWith("layout"))
    {
        SCOPED_TRACE(where(*block));
        const auto productName = block->get("layout");
        const auto folder = examplesDirectory / productName;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        std::istringstream lines(block->text);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line.substr(0, line.find(' ')),
                  "$HOME/Library/ZorvaneAudio/" + productName + "/");
        while (std::getline(lines, line))
        {
            std::istringstream words(line);
            std::string entry;
            words >> entry;
            if (entry.empty())
                continue;
            if (entry == productName + ".log")
                continue; // written by the plug-in, checked by the log examples
            const auto star = entry.find('*');
            if (star != std::string::npos)
            {
                const auto directory = folder / fs::path(entry).parent_path();
                const auto suffix = entry.substr(star + 1);
                bool any = false;
                for (const auto& file : fs::directory_iterator(directory))
                    any = any || file.path().string().ends_with(suffix);
                EXPECT_TRUE(any) << entry;
            }
            else if (entry.ends_with("/"))
                EXPECT_TRUE(fs::is_directory(folder / entry)) << entry;
            else
                EXPECT_TRUE(fs::is_regular_file(folder / entry)) << entry;
        }
    }
}

// Each "- `zorvane COMMAND ...`" item of the guide's command section: the command exists and
// its help lists every option the guide gives it.
// The guide's widget reference, as the descriptors every new product starts from give it: per
// type its description (the comment after the props) and each property's default.
std::string widgetReference()
{
    const fs::path widgets = fs::path(ZORVANE_SOURCE_DIR) / "templates/shared/zorvane/widgets";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(widgets))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string reference;
    for (const auto& file : files)
    {
        const std::string text = readText(file);
        const json props = zorvane::File::extractPropsFromJS(text);
        reference += "\n#### " + file.stem().string() + "\n\n";
        std::string description;
        std::istringstream lines(text.substr(text.find("\n};") + 1));
        std::string line;
        std::getline(lines, line); // the props' end
        while (std::getline(lines, line) && (line.empty() || line.rfind("// ", 0) == 0))
        {
            if (line.empty() && !description.empty())
                break;
            if (!line.empty())
                description += (description.empty() ? "" : " ") + line.substr(3);
        }
        if (!description.empty())
            reference += description + "\n\n";
        reference += "| property | default |\n|---|---|\n";
        for (const auto& [key, value] : props.items())
            reference += "| `" + key + "` | `" + value.dump() + "` |\n";
    }
    return reference;
}

TEST(Guide, WidgetReferenceIsTheDescriptors)
{
    const std::string text = readText(guidePath);
    const std::string begin =
        "<!-- widget reference: made from templates/shared/zorvane/widgets -->\n";
    const std::string end = "\n<!-- end of the widget reference -->";
    const size_t from = text.find(begin);
    const size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string expected = widgetReference();
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), expected)
        << "the reference the descriptors give, to put between the markers:\n"
        << expected;
}

// The guide's table of what a skew does: each value, rounded to the hertz, is the plug-in's own
// mapping of that position on a parameter of that range and skew.
TEST(Guide, SkewTableIsThePluginsMapping)
{
    const std::string text = readText(guidePath);
    const std::regex marker(R"(<!-- skew table: (\S+) to (\S+) -->\n)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, marker));
    const double minimum = std::stod(found[1].str());
    const double maximum = std::stod(found[2].str());
    std::istringstream lines(found.suffix().str());
    std::string line;
    std::getline(lines, line); // the header: the positions
    const std::vector<double> positions = {0.25, 0.5, 0.75};
    std::getline(lines, line); // the rule under it
    int rows = 0;
    while (std::getline(lines, line) && line.rfind("|", 0) == 0)
    {
        SCOPED_TRACE(line);
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), positions.size() + 1);
        const double skew = std::stod(cells[0]);
        iplug::IParam param;
        param.InitDouble("f", minimum, minimum, maximum, 1.0, "Hz", 0, "",
                         iplug::IParam::ShapePowCurve(skew));
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(std::lround(param.FromNormalized(positions[i])), std::stol(cells[i + 1]))
                << "at " << positions[i];
        ++rows;
    }
    EXPECT_GE(rows, 3) << "a few skews";
}

// The guide's whole product is a product: with the page and the descriptors every new product
// gets, it passes zorvane check --strict.
TEST(Guide, WholeProductPassesCheck)
{
    const Block* block = findBlock("example", "gain");
    ASSERT_NE(block, nullptr);
    const fs::path dir = fs::temp_directory_path() / ("guide_gain_" + std::to_string(::getpid()));
    const fs::path folder = dir / block->get("product");
    const fs::path shared = fs::path(ZORVANE_SOURCE_DIR) / "templates" / "shared";
    fs::create_directories(folder);
    fs::copy(shared, folder, fs::copy_options::recursive);
    std::ofstream(folder / (block->get("product") + ".csd")) << block->text;
    std::ofstream(folder / "index.html") << "<!DOCTYPE html><html></html>\n";
    const fs::path printed = dir / "check.out";
    const std::string run = "HOME='" + dir.string() + "' '" + std::string(ZORVANE_BINARY_DIR) +
                            "/tools/zorvane' check --strict '" + folder.string() + "' > '" +
                            printed.string() + "' 2>&1";
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(printed);
    fs::remove_all(dir);
}

TEST(Guide, CommandsAndOptionsAreTheTools)
{
    const std::string text = readText(guidePath);
    const auto section = text.find("## The zorvane command");
    ASSERT_NE(section, std::string::npos);
    const std::regex item("\\n- `zorvane ([a-z]+)([^`]*)`");
    const std::regex option("--[a-z]+");
    std::set<std::string> commands;
    for (auto it =
             std::sregex_iterator(text.begin() + static_cast<long>(section), text.end(), item);
         it != std::sregex_iterator(); ++it)
    {
        const std::string command = (*it)[1].str();
        const std::string synopsis = (*it)[2].str();
        commands.insert(command);
        const auto printed =
            fs::temp_directory_path() / ("guide_help_" + std::to_string(::getpid()) + ".out");
        const std::string run = "'" + std::string(ZORVANE_BINARY_DIR) + "/tools/zorvane' " +
                                command + " --help > '" + printed.string() + "' 2>&1";
        const int status = std::system(run.c_str());
        const auto help = readText(printed);
        fs::remove(printed);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << help;
        EXPECT_THAT(help, testing::HasSubstr("usage: zorvane " + command));
        for (auto o = std::sregex_iterator(synopsis.begin(), synopsis.end(), option);
             o != std::sregex_iterator(); ++o)
            EXPECT_THAT(help, testing::HasSubstr(o->str())) << command;
    }
    EXPECT_EQ(commands, (std::set<std::string>{"new", "inspect", "check", "install", "bundle",
                                               "package", "render", "preview", "preset"}));
}

} // namespace
