#include "LV2Description.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "IPlugVST3.h"
#include "LV2Ports.h"
#include "LV2Turtle.h"
#include "LV2Units.h"

namespace iplug::lv2
{

namespace
{
using turtle::Statements;

constexpr const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                                  "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n";

constexpr const char* kInstanceAccess = "<http://lv2plug.in/ns/ext/instance-access>";

// Objects of one predicate, in order.
std::string joined(const std::vector<std::string>& objects)
{
    std::string text;
    for (const auto& object : objects)
        text += (text.empty() ? "" : ", ") + object;
    return text;
}

struct Lv2Version
{
    long minor = 0;
    long micro = 0;
};

// The leading digits of a version part ("0~beta" is 0), at most limit.
long versionPart(const std::string& part, long limit)
{
    long value = 0;
    for (const char c : part)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min(limit, value * 10 + (c - '0'));
    }
    return value;
}

// LV2 knows only a minor and a micro version, compares them in that order, and takes an odd
// number in either for a development build. A product's MAJOR.MINOR.MICRO becomes minor
// 2 * (MAJOR * 1000 + MINOR) and micro 2 * MICRO: every release stays even, and a later product
// version is always a later LV2 version as long as MINOR stays below 1000 (larger parts are
// held at their limits, which keeps both numbers within a 32-bit integer). 0.0.x comes out as
// minor 0, LV2's mark of an experimental plug-in, which such a version is.
Lv2Version lv2VersionOf(const std::string& version)
{
    std::vector<std::string> parts(3);
    size_t start = 0;
    for (auto& part : parts)
    {
        if (start > version.size())
            break;
        const size_t dot = version.find('.', start);
        part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        start = dot == std::string::npos ? version.size() + 1 : dot + 1;
    }
    const long major = versionPart(parts[0], 999999);
    const long minor = versionPart(parts[1], 999);
    const long micro = versionPart(parts[2], 999999999);
    return {2 * (major * 1000 + minor), 2 * micro};
}

void addVersion(Statements& subject, const Description& description)
{
    const Lv2Version version = lv2VersionOf(description.version);
    subject.add("lv2:minorVersion", std::to_string(version.minor));
    subject.add("lv2:microVersion", std::to_string(version.micro));
}

// LV2 has no class for effects in general: a plug-in with audio input is a plain lv2:Plugin.
// No other type may stand beside the class: lilv takes the first known class it meets for the
// plug-in's category, and hosts would list an effect typed doap:Project under "Project".
std::string pluginClasses(const IPlugVST3& plugin)
{
    const bool midiIn = plugin.GetConfig().plugDoesMidiIn;
    const int in = plugin.MaxNChannels(kInput);
    const int out = plugin.MaxNChannels(kOutput);
    if (plugin.GetConfig().plugType == kInstrument)
        return "lv2:Plugin, lv2:InstrumentPlugin";
    if (in == 0 && out > 0)
        return midiIn ? "lv2:Plugin, lv2:InstrumentPlugin" : "lv2:Plugin, lv2:GeneratorPlugin";
    if (in == 0 && out == 0 && (midiIn || plugin.GetConfig().plugDoesMidiOut))
        return "lv2:Plugin, lv2:MIDIPlugin";
    return "lv2:Plugin";
}

std::string eventPort(uint32_t index, bool input, bool midi)
{
    Statements port;
    port.add("a", input ? "lv2:InputPort, atom:AtomPort" : "lv2:OutputPort, atom:AtomPort");
    port.add("lv2:index", std::to_string(index));
    port.add("lv2:symbol", turtle::String(input ? "events_in" : "events_out"));
    port.add("lv2:name", turtle::String(input ? "Events In" : "Events Out"));
    port.add("atom:bufferType", "atom:Sequence");
    // Hosts that carry only audio and controls (lv2apply, for one) may leave the events out.
    port.add("lv2:portProperty", "lv2:connectionOptional");
    // Only what the plug-in takes or sends: a host offers a MIDI connection for any port that
    // supports MIDI events.
    std::string supports = midi ? "midi:MidiEvent" : "";
    if (input)
    {
        supports += midi ? ", time:Position" : "time:Position";
        port.add("lv2:designation", "lv2:control");
    }
    if (!supports.empty())
        port.add("atom:supports", supports);
    return port.node("\t");
}

std::string latencyPort()
{
    Statements port;
    port.add("a", "lv2:OutputPort, lv2:ControlPort");
    port.add("lv2:index", std::to_string(PortLayout::kLatency));
    port.add("lv2:symbol", turtle::String("latency"));
    port.add("lv2:name", turtle::String("Latency"));
    port.add("lv2:designation", "lv2:latency");
    port.add("lv2:minimum", "0");
    port.add("lv2:portProperty", "lv2:reportsLatency, lv2:integer, pprops:notOnGUI");
    port.add("units:unit", "units:frame");
    return port.node("\t");
}

std::string audioPort(uint32_t index, bool input, int channel)
{
    const std::string number = std::to_string(channel + 1);
    Statements port;
    port.add("a", input ? "lv2:InputPort, lv2:AudioPort" : "lv2:OutputPort, lv2:AudioPort");
    port.add("lv2:index", std::to_string(index));
    port.add("lv2:symbol", turtle::String((input ? "in_" : "out_") + number));
    port.add("lv2:name", turtle::String((input ? "In " : "Out ") + number));
    return port.node("\t");
}

bool isWhole(double value)
{
    return std::isfinite(value) && value == std::floor(value);
}

// The value of each display text, from the minimum in steps, as long as it lies in the range.
std::vector<double> enumerationValues(const IParam& param)
{
    const double step = param.GetStep() > 0.0 ? param.GetStep() : 1.0;
    std::vector<double> values;
    for (size_t i = 0; i < param.GetDisplayTexts().size(); ++i)
    {
        const double value = param.GetMin() + static_cast<double>(i) * step;
        if (value > param.GetMax() + 1e-9 * std::max(1.0, std::abs(param.GetMax())))
            break;
        values.push_back(param.Constrain(value));
    }
    return values;
}

// A 0..1 switch; a two-item list whose items say more than off and on stays a list.
bool isToggle(const IParam& param)
{
    if (param.Type() == IParam::kTypeBool)
        return true;
    if (param.GetMin() != 0.0 || param.GetMax() != 1.0 || param.GetStep() != 1.0)
        return false;
    const auto& texts = param.GetDisplayTexts();
    return texts.empty() || texts == std::vector<std::string>{"Off", "On"};
}

bool isInteger(const IParam& param)
{
    if (param.Type() == IParam::kTypeInt || param.Type() == IParam::kTypeEnum)
        return true;
    return param.GetStepped() && isWhole(param.GetStep()) && isWhole(param.GetMin());
}

std::string renderFormat(const IParam& param, const std::string& label)
{
    std::string escaped;
    for (const char c : label)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return "%." + std::to_string(param.GetDisplayDecimals()) + "f " + escaped;
}

void addUnit(Statements& port, const IParam& param)
{
    const std::string label = param.GetLabel();
    const char* unit =
        param.Unit() == IParam::kUnitCustom ? UnitOfLabel(label) : UnitOf(param.Unit());
    if (unit)
    {
        port.add("units:unit", unit);
        return;
    }
    if (label.empty())
        return;
    Statements custom;
    custom.add("a", "units:Unit");
    custom.add("rdfs:label", turtle::String(label));
    custom.add("units:symbol", turtle::String(label));
    custom.add("units:render", turtle::String(renderFormat(param, label)));
    port.add("units:unit", custom.node("\t\t"));
}

void addRange(Statements& port, double defaultValue, double minimum, double maximum)
{
    // Turtle has no literal for infinity or NaN; a host then takes its own bounds.
    for (const auto& [predicate, value] :
         {std::pair{"lv2:default", defaultValue}, std::pair{"lv2:minimum", minimum},
          std::pair{"lv2:maximum", maximum}})
        if (std::isfinite(value))
            port.add(predicate, turtle::Number(value));
}

std::string controlPort(uint32_t index, const std::string& symbol, const IParam& param,
                        const std::string& key)
{
    Statements port;
    port.add("a", "lv2:InputPort, lv2:ControlPort");
    port.add("lv2:index", std::to_string(index));
    port.add("lv2:symbol", turtle::String(symbol));
    const std::string title = param.GetTitle();

    std::vector<std::string> properties;
    if (param.GetIsBypass())
    {
        // The host's enabled port is 1 while processing runs, the bypass parameter 1 while it
        // does not: the wrapper inverts the value both ways, so the default is inverted here,
        // and the name says what the value now means to a host that shows the port.
        port.add("lv2:name", turtle::String("Enabled"));
        port.add("lv2:designation", "lv2:enabled");
        addRange(port, std::clamp(1.0 - param.GetDefault(), 0.0, 1.0), 0.0, 1.0);
        properties.push_back("lv2:toggled");
    }
    else
    {
        port.add("lv2:name", turtle::String(title.empty() ? key : title));
        addRange(port, param.GetDefault(), param.GetMin(), param.GetMax());
        if (isToggle(param))
        {
            properties.push_back("lv2:toggled");
        }
        else if (param.HasDisplayTexts())
        {
            const auto values = enumerationValues(param);
            if (std::all_of(values.begin(), values.end(), isWhole))
                properties.push_back("lv2:integer");
            properties.push_back("lv2:enumeration");
            std::vector<std::string> points;
            for (size_t i = 0; i < values.size(); ++i)
            {
                Statements point;
                point.add("rdfs:label", turtle::String(param.GetDisplayTexts()[i]));
                point.add("rdf:value", turtle::Number(values[i]));
                points.push_back(point.node("\t\t"));
            }
            if (!points.empty())
                port.add("lv2:scalePoint", joined(points));
        }
        else if (isInteger(param))
        {
            properties.push_back("lv2:integer");
        }
        addUnit(port, param);
    }
    if (!param.GetCanAutomate())
        properties.push_back("pprops:notAutomatic");
    if (!properties.empty())
    {
        port.add("lv2:portProperty", joined(properties));
    }
    return port.node("\t");
}

std::string base64(const uint8_t* data, size_t size)
{
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3)
    {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t triple = (a << 16) | (b << 8) | c;
        text += kDigits[(triple >> 18) & 63];
        text += kDigits[(triple >> 12) & 63];
        text += i + 1 < size ? kDigits[(triple >> 6) & 63] : '=';
        text += i + 2 < size ? kDigits[triple & 63] : '=';
    }
    return text;
}

// The plug-in's factory presets: each sets every control port, and carries the state the
// instance would save with it (string channels and the like, which no port holds). Hosts
// find them through lv2:appliesTo once they have read this file.
std::string presetsTurtle(const Description& description, const IPlugVST3& plugin,
                          const PortLayout& layout)
{
    if (plugin.NPresets() <= 0)
        return {};
    std::string text = "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n";
    // The one property the plug-in's state holds, described for tools that check the
    // vocabulary a file uses.
    Statements property;
    property.add("a", "rdf:Property");
    property.add("rdfs:label", turtle::String("Saved state"));
    property.add("rdfs:range", "atom:Chunk");
    text += "\n" + turtle::Iri(description.uri + "#state") + "\n\t" + property.write("\t") + " .\n";
    std::vector<std::string> fragments;
    for (int p = 0; p < plugin.NPresets(); ++p)
    {
        const std::vector<double> values = plugin.GetPresetValues(p);
        if (values.size() != static_cast<size_t>(layout.params))
            continue;
        std::string fragment = "preset-" + MakeSymbol(plugin.GetPresetName(p));
        if (std::find(fragments.begin(), fragments.end(), fragment) != fragments.end())
            fragment += "-" + std::to_string(p + 1);
        fragments.push_back(fragment);

        Statements preset;
        preset.add("a", "pset:Preset");
        preset.add("lv2:appliesTo", turtle::Iri(description.uri));
        preset.add("rdfs:label", turtle::String(plugin.GetPresetName(p)));
        std::vector<std::string> ports;
        for (int i = 0; i < layout.params; ++i)
        {
            const IParam& param = *plugin.GetParam(i);
            const double plain = values[static_cast<size_t>(i)];
            const double value = param.GetIsBypass() ? 1.0 - plain : plain;
            if (!std::isfinite(value))
                continue;
            Statements port;
            port.add("lv2:symbol", turtle::String(layout.paramSymbols[static_cast<size_t>(i)]));
            port.add("pset:value", turtle::Number(value));
            ports.push_back(port.node("\t\t"));
        }
        if (!ports.empty())
            preset.add("lv2:port", joined(ports));
        IByteChunk chunk;
        if (plugin.SerializePreset(p, chunk) && chunk.Size() > 0)
        {
            // The plug-in saves its state as one chunk: lilv reads a chunk back from a node
            // that names its type beside the base64 value.
            Statements value;
            value.add("a", "atom:Chunk");
            value.add("rdf:value", "\"" +
                                       base64(chunk.GetData(), static_cast<size_t>(chunk.Size())) +
                                       "\"^^xsd:base64Binary");
            Statements state;
            state.add(turtle::Iri(description.uri + "#state"), value.node("\t\t"));
            preset.add("state:state", state.node("\t"));
        }
        text += "\n" + turtle::Iri(description.uri + "#" + fragment) + "\n\t" + preset.write("\t") +
                " .\n";
    }
    return text;
}

std::string editorTurtle(const Description& description, const IPlugVST3& plugin)
{
    Statements editor;
    editor.add("a", "ui:X11UI");
    editor.add("lv2:binary", turtle::FileIri(description.binary));
    // The editor is embedded into the host's window and works on the plug-in instance itself.
    editor.add("lv2:requiredFeature", std::string("ui:parent, ") + kInstanceAccess);
    std::string optional = "ui:idleInterface, ui:resize, ui:touch, opts:options";
    if (!plugin.GetConfig().plugHostResize)
        optional += ", ui:noUserResize";
    editor.add("lv2:optionalFeature", optional);
    editor.add("lv2:extensionData", "ui:idleInterface, ui:resize");
    return turtle::Iri(EditorUri(description)) + "\n\t" + editor.write("\t") + " .\n";
}
} // namespace

std::string WriteManifest(const Description& description)
{
    Statements plugin;
    plugin.add("a", "lv2:Plugin");
    plugin.add("lv2:binary", turtle::FileIri(description.binary));
    addVersion(plugin, description);
    plugin.add("rdfs:seeAlso", turtle::FileIri(TurtleFileName(description)));
    std::string text = std::string(kPrefixes) + "\n" + turtle::Iri(description.uri) + "\n\t" +
                       plugin.write("\t") + " .\n";
    if (description.hasEditor)
    {
        Statements editor;
        editor.add("a", "ui:X11UI");
        editor.add("lv2:binary", turtle::FileIri(description.binary));
        editor.add("rdfs:seeAlso", turtle::FileIri(TurtleFileName(description)));
        text += "\n" + turtle::Iri(EditorUri(description)) + "\n\t" + editor.write("\t") + " .\n";
    }
    return text;
}

std::string WritePluginTurtle(const Description& description, const IPlugVST3& plugin)
{
    const PortLayout layout = MakePortLayout(plugin);
    const Config& config = plugin.GetConfig();

    Statements subject;
    subject.add("a", pluginClasses(plugin));
    subject.add("doap:name", turtle::String(description.name));
    if (!description.author.empty())
    {
        // The maintainer belongs to a doap:Project, which the plug-in is part of rather than
        // is (see pluginClasses); lilv finds the author there too.
        Statements maintainer;
        maintainer.add("a", "foaf:Person");
        maintainer.add("foaf:name", turtle::String(description.author));
        Statements project;
        project.add("a", "doap:Project");
        project.add("doap:name", turtle::String(description.name));
        project.add("doap:maintainer", maintainer.node("\t\t"));
        subject.add("lv2:project", project.node("\t"));
    }
    addVersion(subject, description);
    // Without a URID map (lv2apply offers none) the plug-in still plays audio and controls.
    subject.add("lv2:optionalFeature", "urid:map, work:schedule, opts:options");
    subject.add("opts:supportedOption", "bufsz:maxBlockLength");
    subject.add("lv2:extensionData", "state:interface, work:interface");
    if (description.hasEditor)
        subject.add("ui:ui", turtle::Iri(EditorUri(description)));

    std::vector<std::string> ports;
    ports.push_back(eventPort(PortLayout::kEventsIn, true, config.plugDoesMidiIn));
    ports.push_back(eventPort(PortLayout::kEventsOut, false, config.plugDoesMidiOut));
    ports.push_back(latencyPort());
    for (int c = 0; c < layout.audioIn; ++c)
        ports.push_back(audioPort(layout.firstAudioIn() + static_cast<uint32_t>(c), true, c));
    for (int c = 0; c < layout.audioOut; ++c)
        ports.push_back(audioPort(layout.firstAudioOut() + static_cast<uint32_t>(c), false, c));
    for (int i = 0; i < layout.params; ++i)
        ports.push_back(controlPort(layout.portOf(i), layout.paramSymbols[static_cast<size_t>(i)],
                                    *plugin.GetParam(i), plugin.GetParamKey(i)));
    subject.add("lv2:port", joined(ports));

    std::string text = std::string(kPrefixes) + "\n" + turtle::Iri(description.uri) + "\n\t" +
                       subject.write("\t") + " .\n";
    if (description.hasEditor)
        text += "\n" + editorTurtle(description, plugin);
    text += presetsTurtle(description, plugin, layout);
    return text;
}

} // namespace iplug::lv2
