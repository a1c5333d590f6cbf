// The LV2 form's Turtle as written from a plug-in: port symbols, the properties each kind of
// parameter gets, the plug-in's class, versions and names as Turtle spells them, and the whole
// of it as lv2_validate and lilv read it.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IPlugVST3.h"
#include "LV2Tools.h"
#include "ToolRun.h"
#include "lv2/LV2Description.h"
#include "lv2/LV2Ports.h"
#include "lv2/LV2Turtle.h"

namespace
{

using iplug::IParam;
using iplug::lv2::Description;

// One parameter to declare: the key its port symbol is made from, and the function that sets up
// its range, flags and texts.
struct ParamSetup
{
    std::string key;
    std::function<void(IParam&)> init;
};

// What the plug-in's class and event ports depend on. The tests fill it by position, as in {"0-2",
// true, false} for no audio in, two out, MIDI in and no MIDI out, so reordering the fields would
// change the meaning of those rows without an error.
struct Shape
{
    std::string channelIO = "2-2";
    bool midiIn = true;
    bool midiOut = true;
    bool hostResize = false;
    int plugType = iplug::kEffect;
};

// The parameter count goes into the configuration because the base class makes its parameters from
// it, before the derived constructor's body sets them up.
iplug::Config configOf(const Shape& shape, size_t nParams)
{
    iplug::Config config;
    config.nParams = static_cast<int>(nParams);
    config.channelIOStr = shape.channelIO;
    config.pluginName = "Described";
    config.plugDoesMidiIn = shape.midiIn;
    config.plugDoesMidiOut = shape.midiOut;
    config.plugHostResize = shape.hostResize;
    config.plugType = shape.plugType;
    return config;
}

// A plug-in that exists to be described: it has parameters, channels and MIDI settings, but
// processes no audio.
class DescribedPlugin : public iplug::IPlugVST3
{
public:
    DescribedPlugin(const std::vector<ParamSetup>& params, const Shape& shape = {})
        : iplug::IPlugVST3(iplug::InstanceInfo{}, configOf(shape, params.size()))
    {
        // The keys are collected in parameter order and handed over together, so the key at an
        // index belongs to the parameter at that index.
        std::vector<std::string> keys;
        for (size_t i = 0; i < params.size(); ++i)
        {
            params[i].init(*GetParam(static_cast<int>(i)));
            keys.push_back(params[i].key);
        }
        SetParamKeys(keys);
    }
    void ProcessBlock(iplug::sample**, iplug::sample**, int) override {}
};

// The binary's name follows the plug-in's, "Echo" giving "Echo.so", so a name that needs escaping
// also tests the file reference. The URI stays the same whatever the name.
Description describe(const std::string& name = "Echo", const std::string& version = "1.0.0")
{
    Description description;
    description.uri = "urn:zorvane:plugin:0123456789ABCDEF0123456789ABCDEF";
    description.name = name;
    description.author = "Someone";
    description.version = version;
    description.binary = name + ".so";
    description.hasEditor = true;
    return description;
}

// The text of the port whose symbol is given, from its "[" to its "]".
std::string portBlock(const std::string& turtle, const std::string& symbol)
{
    // The closing quote is part of the search, so "gain" does not find "gain_2".
    const size_t at = turtle.find("lv2:symbol \"" + symbol + "\"");
    if (at == std::string::npos)
        return {};
    // Goes back from the symbol to the nearest port opening, then ahead to a bracket closed at one
    // tab; one closed at two tabs, further in, does not end the block. A port that is not there
    // gives an empty string, in which later searches find nothing.
    const size_t start = turtle.rfind("[\n\t\ta ", at);
    const size_t end = turtle.find("\n\t]", at);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return turtle.substr(start, end - start);
}

// Makes the set-up of a whole-number parameter. The values are captured by copy, as the function
// runs long after this call has returned. Without texts the parameter is a plain number.
std::function<void(IParam&)> integer(int value, int min, int max, int flags = 0,
                                     std::vector<std::string> texts = {})
{
    return [=](IParam& p)
    {
        // The name is left empty, so the port is named after its key, as the "gain" case expects.
        p.InitInt("", value, min, max, "", flags);
        p.SetDisplayTexts(texts);
    };
}

// The same for a real-valued parameter, where the step sets the grid that texts are laid on. The
// label is captured as a pointer, so it has to outlive the returned function, as a string literal
// does.
std::function<void(IParam&)> real(double value, double min, double max, double step,
                                  const char* label = "",
                                  IParam::EParamUnit unit = IParam::kUnitCustom,
                                  std::vector<std::string> texts = {})
{
    return [=](IParam& p)
    {
        p.InitDouble("", value, min, max, step, label, 0, "", IParam::ShapeLinear(), unit);
        p.SetDisplayTexts(texts);
    };
}

// A parameter with texts its port block must contain and texts it must not. The absent list is
// what tells near neighbours apart, such as a switch from a two-item list.
struct PortCase
{
    const char* label;
    ParamSetup param;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// The table is shared by the tests that need a plug-in with many kinds of parameter. All rows go
// into one plug-in and are looked up by key, so a new row needs a key that is unique and already a
// valid symbol; otherwise its port would get another symbol and not be found.
const std::vector<PortCase>& portCases()
{
    // Texts decide between switch and list: 0 to 1 with "Off" and "On" is toggled, while "Mono"
    // and "Stereo" make an enumeration. An item's value is the minimum plus its position times the
    // step, so "half" on a grid of 0.5 is 0.5, and "c" at 2 falls outside a range ending at 1 and
    // is dropped. A bypass is written as its opposite, so off by default becomes enabled with
    // default 1.
    static const std::vector<PortCase> cases = {
        {"a plain range in plain units, a known label's unit",
         {"gain", real(-6, -60, 12, 0.1, "dB")},
         {"lv2:name \"gain\"", "lv2:default -6", "lv2:minimum -60", "lv2:maximum 12",
          "units:unit units:db"},
         {"lv2:portProperty", "units:render"}},
        {"a label of its own becomes a unit of its own, '%' escaped for the host's printf",
         {"wet", real(10, 0, 100, 0.5, "% wet")},
         {"a units:Unit", "units:symbol \"% wet\"", "units:render \"%.1f %% wet\""},
         {"lv2:integer"}},
        {"a framework unit",
         {"cutoff", real(1000, 20, 20000, 1, "", IParam::kUnitFrequency)},
         {"units:unit units:hz"},
         {}},
        {"a value from a float is written as that float",
         {"rate", real(0.1f, 0.1f, 20, 0)},
         {"lv2:minimum 0.1 ;", "lv2:default 0.1 ;"},
         {"0.10000000149011612"}},
        {"whole numbers",
         {"voices", integer(4, 1, 16)},
         {"lv2:portProperty lv2:integer"},
         {"lv2:enumeration", "lv2:toggled"}},
        {"an off-and-on switch",
         {"hold", integer(0, 0, 1, 0, {"Off", "On"})},
         {"lv2:portProperty lv2:toggled", "lv2:maximum 1"},
         {"lv2:scalePoint", "lv2:enumeration"}},
        {"a list",
         {"wave", integer(1, 0, 2, 0, {"Sine", "Tri", "Square"})},
         {"lv2:portProperty lv2:integer, lv2:enumeration",
          "rdfs:label \"Sine\" ;\n\t\t\trdf:value 0", "rdfs:label \"Tri\" ;\n\t\t\trdf:value 1",
          "rdfs:label \"Square\" ;\n\t\t\trdf:value 2", "lv2:default 1"},
         {"lv2:toggled"}},
        {"a two-item list is not a switch",
         {"mode", integer(0, 0, 1, 0, {"Mono", "Stereo"})},
         {"lv2:enumeration", "rdfs:label \"Stereo\""},
         {"lv2:toggled"}},
        {"a list on a grid of halves",
         {"blend", real(0, 0, 1, 0.5, "", IParam::kUnitCustom, {"dry", "half", "wet"})},
         {"lv2:portProperty lv2:enumeration", "rdfs:label \"half\" ;\n\t\t\trdf:value 0.5"},
         {"lv2:integer"}},
        {"a list longer than its range keeps the items inside it",
         {"few", integer(0, 0, 1, 0, {"a", "b", "c"})},
         {"rdfs:label \"b\""},
         {"rdfs:label \"c\""}},
        {"the bypass is the host's enabled port, inverted",
         {"bypass", integer(0, 0, 1, IParam::kFlagBypass, {"Off", "On"})},
         {"lv2:name \"Enabled\"", "lv2:designation lv2:enabled", "lv2:default 1",
          "lv2:portProperty lv2:toggled"},
         {"lv2:scalePoint"}},
        {"a bypass that starts on starts disabled",
         {"off", integer(1, 0, 1, IParam::kFlagBypass)},
         {"lv2:designation lv2:enabled", "lv2:default 0"},
         {"lv2:default 1"}},
        {"a parameter hosts may not automate",
         {"seed", integer(3, 0, 9, IParam::kFlagCannotAutomate)},
         {"lv2:portProperty lv2:integer, pprops:notAutomatic"},
         {}},
        {"a title with quotes and a line break",
         {"drive",
          [](IParam& p)
          {
              p.InitDouble("", 0, 0, 1, 0.01);
              // A title takes the place of the key as the port's name. Its quotes and line break
              // have to be escaped to stay inside the Turtle string.
              p.SetTitle("Drive \"hot\"\nnow");
          }},
         {"lv2:name \"Drive \\\"hot\\\"\\nnow\""},
         {}},
    };
    return cases;
}

std::vector<ParamSetup> allCaseParams()
{
    std::vector<ParamSetup> params;
    for (const auto& c : portCases())
        params.push_back(c.param);
    return params;
}

TEST(LV2Description, EachKindOfParameterGetsItsPortProperties)
{
    // One plug-in holds all cases, so this also shows that neighbouring ports do not disturb each
    // other.
    const DescribedPlugin plugin(allCaseParams());
    const std::string turtle = iplug::lv2::WritePluginTurtle(describe(), plugin);
    for (const auto& c : portCases())
    {
        const std::string port = portBlock(turtle, c.param.key);
        // Stops here when the port is missing, since the checks for absent texts would all pass on
        // an empty block.
        ASSERT_FALSE(port.empty()) << c.label << "\n" << turtle;
        EXPECT_NE(port.find("a lv2:InputPort, lv2:ControlPort"), std::string::npos) << c.label;
        for (const auto& text : c.present)
            EXPECT_NE(port.find(text), std::string::npos) << c.label << ": " << text << "\n"
                                                          << port;
        for (const auto& text : c.absent)
            EXPECT_EQ(port.find(text), std::string::npos) << c.label << ": " << text << "\n"
                                                          << port;
    }
}

TEST(LV2Description, SymbolsAreValidUniqueAndClearOfTheFixedPorts)
{
    // A character that cannot stand in a symbol becomes one underscore, and a leading digit gets
    // one in front. The count goes by characters, not bytes: the two bytes of an accented e give
    // one underscore, and two three-byte characters give two. A byte that is not valid UTF-8
    // counts as one character, and empty text still gives a symbol.
    const struct
    {
        std::string text;
        std::string symbol;
    } made[] = {
        {"gain", "gain"},
        {"Drive Amount", "Drive_Amount"},
        {"2x", "_2x"},
        {"", "_"},
        {"a-b.c", "a_b_c"},
        {"caf\xC3\xA9", "caf_"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "__"},
        {"\xFF", "_"},
        {"#3", "_3"},
    };
    for (const auto& c : made)
        EXPECT_EQ(iplug::lv2::MakeSymbol(c.text), c.symbol) << c.text;

    // The order of the rows matters, as a symbol already taken gets "_2" added. The second "gain"
    // takes "gain_2", so the key "gain_2" at the end has to become "gain_2_2". Names of the fixed
    // ports count as taken, even "out_7" on a plug-in with three outputs, while "in_" without a
    // number is free.
    const std::vector<std::pair<std::string, std::string>> keyed = {
        {"gain", "gain"},
        {"gain", "gain_2"},
        {"events_in", "events_in_2"},
        {"events_out", "events_out_2"},
        {"latency", "latency_2"},
        {"in_1", "in_1_2"},
        {"out_7", "out_7_2"},
        {"in_", "in_"},
        {"2x", "_2x"},
        {"_2x", "_2x_2"},
        {"gain_2", "gain_2_2"},
    };
    std::vector<ParamSetup> params;
    for (const auto& [key, symbol] : keyed)
        params.push_back({key, integer(0, 0, 1)});
    const DescribedPlugin plugin(params, {"1-3"});
    const auto layout = iplug::lv2::MakePortLayout(plugin);
    ASSERT_EQ(layout.paramSymbols.size(), keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        EXPECT_EQ(layout.paramSymbols[i], keyed[i].second) << keyed[i].first;
    EXPECT_EQ(layout.audioIn, 1);
    EXPECT_EQ(layout.audioOut, 3);
    // Two event ports, the latency port, one input and three outputs take indexes 0 to 6.
    EXPECT_EQ(layout.firstParam(), 7u);

    // The ports are written at the layout's indexes, in its order.
    const std::string turtle = iplug::lv2::WritePluginTurtle(describe(), plugin);
    // The last of the eleven keys is parameter 10, and so port 7 + 10 = 17.
    const std::vector<std::pair<std::string, uint32_t>> indexed = {
        {"events_in", 0}, {"events_out", 1}, {"latency", 2}, {"in_1", 3},
        {"out_1", 4},     {"out_3", 6},      {"gain", 7},    {"gain_2_2", 17},
    };
    // The " ;" after the number keeps index 1 from matching 17.
    for (const auto& [symbol, index] : indexed)
        EXPECT_NE(portBlock(turtle, symbol).find("lv2:index " + std::to_string(index) + " ;"),
                  std::string::npos)
            << symbol;
}

TEST(LV2Description, ClassAndEventsFollowTheChannelsAndMidi)
{
    // Audio in and out make a plain plug-in. With outputs alone, MIDI in decides between
    // instrument and generator, and with no audio at all it is a MIDI plug-in. A plug-in type of
    // instrument adds that class even when there is audio in.
    const struct
    {
        Shape shape;
        std::string classes;
    } cases[] = {
        {{"2-2", true, true}, "a lv2:Plugin ;"},
        {{"0-2", true, false}, "a lv2:Plugin, lv2:InstrumentPlugin ;"},
        {{"0-2", false, false}, "a lv2:Plugin, lv2:GeneratorPlugin ;"},
        {{"0-0", true, true}, "a lv2:Plugin, lv2:MIDIPlugin ;"},
        {{"1-1", false, true}, "a lv2:Plugin ;"},
        // An instrument that also takes audio in (a vocoder's carrier, say).
        {{"2-2", true, true, false, iplug::kInstrument}, "a lv2:Plugin, lv2:InstrumentPlugin ;"},
    };
    for (const auto& c : cases)
    {
        const DescribedPlugin plugin({}, c.shape);
        const std::string turtle = iplug::lv2::WritePluginTurtle(describe(), plugin);
        const std::string label = c.shape.channelIO + (c.shape.midiIn ? " MIDI in" : "") +
                                  (c.shape.midiOut ? " MIDI out" : "");
        // The class list has to follow the plug-in's URI directly, and the " ;" that ends the
        // expected text rules out a further class after it.
        EXPECT_NE(turtle.find(">\n\t" + c.classes), std::string::npos) << label << "\n" << turtle;
        const std::string in = portBlock(turtle, "events_in");
        const std::string out = portBlock(turtle, "events_out");
        // The host's transport position arrives on the event input, so that port accepts it in
        // each shape, with or without MIDI.
        EXPECT_NE(in.find("time:Position"), std::string::npos) << label;
        // Comparing the search result with the flag checks both directions: MIDI is declared when
        // the shape has it and left out when it has not.
        EXPECT_EQ(in.find("midi:MidiEvent") != std::string::npos, c.shape.midiIn) << label;
        EXPECT_EQ(out.find("midi:MidiEvent") != std::string::npos, c.shape.midiOut) << label;
    }
}

TEST(LV2Description, EditorIsDescribedOnlyWhenThereIsOne)
{
    const struct
    {
        bool hasEditor;
        bool hostResize;
    } cases[] = {{true, false}, {true, true}, {false, false}};
    // The manifest and the plug-in's Turtle have to agree: both name the editor by the same URI,
    // or neither mentions it.
    for (const auto& c : cases)
    {
        Description description = describe();
        description.hasEditor = c.hasEditor;
        const DescribedPlugin plugin({}, {"2-2", true, true, c.hostResize});
        const std::string turtle = iplug::lv2::WritePluginTurtle(description, plugin);
        const std::string manifest = iplug::lv2::WriteManifest(description);
        const std::string editor = "<" + description.uri + "#ui>";
        EXPECT_EQ(manifest.find(editor + "\n\ta ui:X11UI") != std::string::npos, c.hasEditor);
        EXPECT_EQ(turtle.find("ui:ui " + editor) != std::string::npos, c.hasEditor);
        // Instance access lets an editor reach the plug-in object itself, so it is expected just
        // where there is an editor.
        EXPECT_EQ(turtle.find("<http://lv2plug.in/ns/ext/instance-access>") != std::string::npos,
                  c.hasEditor);
        // Being fixed in size is a property of the editor, so without one it is left out even
        // though the host may not resize.
        EXPECT_EQ(turtle.find("ui:noUserResize") != std::string::npos,
                  c.hasEditor && !c.hostResize);
    }
}

TEST(LV2Description, VersionsKeepTheirOrderAndReleasesStayEven)
{
    // LV2 has no major number, so it is folded into the minor one as 2 * (1000 * major + minor),
    // and the micro number is doubled: 1.2.3 gives 2 * 1002 = 2004 and 6. Doubling keeps both
    // even, which LV2 reads as a release. The middle part is capped at 999, so 1.5000.0 gives 3998
    // and stays below the 4000 of version 2. Parts that are missing count as 0, and a suffix such
    // as "~rc1" changes nothing.
    const struct
    {
        std::string version;
        int minor;
        int micro;
    } cases[] = {
        {"1.0.0", 2000, 0},     {"1.2.3", 2004, 6}, {"1.999.9", 3998, 18},
        {"2", 4000, 0},         {"2.0.1", 4000, 2}, {"0.0.1", 0, 2},
        {"1.2.0~rc1", 2004, 0}, {"", 0, 0},         {"1.5000.0", 3998, 0},
    };
    for (const auto& c : cases)
    {
        const std::string manifest = iplug::lv2::WriteManifest(describe("Echo", c.version));
        // The two numbers are searched for as one text, so they have to stand on neighbouring
        // lines in this order.
        EXPECT_NE(manifest.find("lv2:minorVersion " + std::to_string(c.minor) + " ;\n\t" +
                                "lv2:microVersion " + std::to_string(c.micro) + " ;"),
                  std::string::npos)
            << c.version << "\n"
            << manifest;
        const DescribedPlugin plugin({});
        // The plug-in's own Turtle has to carry the same minor version as the manifest.
        EXPECT_NE(iplug::lv2::WritePluginTurtle(describe("Echo", c.version), plugin)
                      .find("lv2:minorVersion " + std::to_string(c.minor) + " ;"),
                  std::string::npos)
            << c.version;
    }
}

TEST(LV2Description, TextsAreSpelledAsTurtleReadsThem)
{
    namespace turtle = iplug::lv2::turtle;
    // Quotes, backslashes and control characters are escaped, while valid UTF-8 passes unchanged.
    // Bytes that do not form a valid character are replaced by U+FFFD, spelled EF BF BD here, and
    // the two bytes of the overlong slash give two of them. The "bell" text is joined from two
    // literals because the "d" of "del" would otherwise be read as another hex digit of \x07.
    const struct
    {
        std::string text;
        std::string literal;
    } strings[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("bell\x07") + "del\x7F", "\"bell\\u0007del\\u007F\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFFpair\xC3", "\"bad\xEF\xBF\xBDpair\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}, // an overlong '/'
    };
    for (const auto& c : strings)
        EXPECT_EQ(turtle::String(c.text), c.literal) << c.text;

    // In a file name the "#" has to be encoded as %23, since left as it is it would begin a
    // fragment and cut the name short.
    EXPECT_EQ(turtle::FileIri("Big \"Echo\" #1.so"), "<Big%20%22Echo%22%20%231.so>");
    EXPECT_EQ(turtle::FileIri("My_Echo-2.v~1.ttl"), "<My_Echo-2.v~1.ttl>");
    // A whole IRI keeps its colons and has just the characters encoded that cannot stand between
    // angle brackets, here the blank and the ">".
    EXPECT_EQ(turtle::Iri("urn:x:a b>c"), "<urn:x:a%20b%3Ec>");

    // Numbers take the shortest text that reads back as the same double, so 0.1 stays "0.1" and a
    // third gets sixteen digits. Whole values have no decimal point, and negative zero loses its
    // sign.
    const struct
    {
        double value;
        std::string text;
    } numbers[] = {{0.0, "0"},
                   {-0.0, "0"},
                   {-6.0, "-6"},
                   {0.5, "0.5"},
                   {1e20, "1e+20"},
                   {0.1, "0.1"},
                   {1.0 / 3.0, "0.3333333333333333"},
                   {1e300, "1e+300"}};
    for (const auto& c : numbers)
        EXPECT_EQ(turtle::Number(c.value), c.text) << c.value;
}

TEST(LV2Description, SamePluginSameText)
{
    const Description description = describe();
    // Two plug-ins built separately from the same parameters, so a text that depended on an
    // object's address would differ between them.
    const DescribedPlugin first(allCaseParams());
    const DescribedPlugin second(allCaseParams());
    EXPECT_EQ(iplug::lv2::WritePluginTurtle(description, first),
              iplug::lv2::WritePluginTurtle(description, second));
    EXPECT_EQ(iplug::lv2::WriteManifest(description), iplug::lv2::WriteManifest(description));
}

// Every case at once, under a name that needs escaping, as a bundle lilv loads.
TEST(LV2Description, BundleValidatesAndLilvReadsItsPorts)
{
    if (const auto missing = zorvane_test::lv2ValidateMissing())
        GTEST_SKIP() << *missing;
    zorvane_test::TemporaryFolder scratch;
    // The blanks, quotes and "#" have to survive in three places: the displayed name, the Turtle
    // file's name and the reference to the binary.
    const Description description = describe("Big \"Echo\" #1");
    const auto bundle = scratch.path() / "Big Echo.lv2";
    // One input and two outputs, which is where the symbols in_1 and out_2 looked for below come
    // from.
    const DescribedPlugin plugin(allCaseParams(), {"1-2"});
    zorvane_test::writeText(bundle / "manifest.ttl", iplug::lv2::WriteManifest(description));
    zorvane_test::writeText(bundle / iplug::lv2::TurtleFileName(description),
                            iplug::lv2::WritePluginTurtle(description, plugin));
    zorvane_test::writeText(bundle / description.binary, "not loaded by lv2info");

    const auto validated = zorvane_test::validateBundle(bundle);
    EXPECT_EQ(validated.status, 0) << validated.output << validated.errors;
    EXPECT_EQ((validated.output + validated.errors).find("warning"), std::string::npos)
        << validated.output << validated.errors;

    // The skip comes after the validator's checks, so a failure found there still fails the test.
    if (!zorvane_test::haveLv2Info())
        GTEST_SKIP() << "lv2info is not installed (Debian's lilv-utils)";
    const auto info = zorvane_test::lv2Info(scratch.path(), description.uri);
    ASSERT_EQ(info.status, 0) << info.errors;
    // The latency port is number 2 because the two event ports come first. "Enabled" is the name
    // the bypass parameter gets, and the scale points come from the list parameters.
    for (const std::string& text :
         {std::string("Name:              Big \"Echo\" #1"),
          std::string("Author:            Someone\n"), std::string("Class:             Plugin\n"),
          std::string("/Big%20%22Echo%22%20%231.so\n"), std::string("Symbol:      in_1"),
          std::string("Symbol:      out_2"), std::string("Symbol:      wave"),
          std::string("Scale Points:"), std::string("Name:        Enabled"),
          std::string("Has latency:       yes, reported by port 2")})
        EXPECT_NE(info.output.find(text), std::string::npos) << text << "\n" << info.output;
}

} // namespace
