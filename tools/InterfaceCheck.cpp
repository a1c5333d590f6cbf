/*
 * Checks the interface section of a CSD, or the JSON file it hands over to, and reports where the
 * plug-in would drop, skip or change something. One InterfaceChecker does the work in order: find
 * the section, check the channel configuration, settle where the widget list comes from, then go
 * through its entries. Each entry is first judged on its own. The entries expected to survive are
 * then paired by index with the widgets the plug-in's parser returns, and the checks on channels,
 * parameters and the orchestra work on those pairs. Findings gather in one list, placed by offsets
 * into the JSON text.
 */
#include "InterfaceCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "JsonFaults.h"
#include "JsonSpans.h"
#include "OrchestraChecks.h"
#include "ParameterRanges.h"
#include "ParserPatterns.h"
#include "QuietStandardStreams.h"
#include "Zorvane.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/TextExcerpt.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{

// Where the widget list comes from: the section inside the CSD, or a whole JSON file.
struct Source
{
    // For a section, fileText is the whole CSD and jsonText the part starting at base; for a JSON
    // file both texts are the same and base is 0. Offsets found in jsonText become places in the
    // file by adding base, so these members have to be set together.
    fs::path file;
    std::string shown;
    std::string fileText;
    size_t base = 0; // offset of the JSON text in fileText
    std::string jsonText;
};

// The offset counts from the start of source.jsonText: with base 120, offset 30 is looked up at
// 150 in the file. It has to come from the same source that is passed here. The column is left at
// 0, meaning only the line is given.
Problem problemAt(const Source& source, size_t offset, std::string message)
{
    const LineColumn position = lineColumnAt(source.fileText, source.base + offset);
    return {source.shown, position.line, 0, std::move(message)};
}

// As the plug-in reads it: regular files only, up to its size limit.
std::optional<std::string> readFile(const fs::path& path, std::string* whyNot = nullptr)
{
    return zorvane::detail::readWholeFile(path.string(), whyNot);
}

// A missing key, true and the text "1" all give false; only a JSON number equal to 1 passes.
bool isNumberOne(const json& widget, const char* key)
{
    const auto it = widget.find(key);
    return it != widget.end() && it->is_number() && it->get<double>() == 1.0;
}

// Gives an empty text for a missing member and for one that is not a text, so callers treat both
// like an empty value.
std::string textMember(const json& widget, const char* key)
{
    const auto it = widget.find(key);
    return it != widget.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The line (1-based) of the first whole line  name = digits  as the plug-in reads it: with a
// comment after the number or without.
int countLine(const std::string& csdText, const std::string& name)
{
    // The name goes into the pattern as it is, so it must hold no characters special to a regex.
    // "nchnls = 2 ; stereo" matches for nchnls, while "nchnls_i = 2" does not, as only blanks may
    // stand between the name and the equals sign.
    const std::regex pattern("^\\s*" + name + "\\s*=\\s*(\\d+)\\s*(;.*|//.*|/\\*.*)?$",
                             std::regex::icase);
    std::istringstream lines(csdText);
    int number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        // Long lines are passed over because common std::regex implementations recurse with the
        // length of the text and could exhaust the stack. A result of 0 means that no line
        // matched.
        if (line.size() < 200 && std::regex_match(line, pattern))
            return number;
    }
    return 0;
}

// The keys the plug-in itself reads of a widget (the form's among them) and those the
// bundled page reads of every widget; with the keys of the descriptors, every key that
// something reads.
const std::vector<std::string>& commonKeys()
{
    // Built at the first call and shared from then on; knownKeys() copies the list before adding
    // the keys of the descriptors.
    static const std::vector<std::string> keys = {
        "type",        "channel",       "automatable", "channelType", "range",         "min",
        "max",         "defaultValue",  "value",       "text",        "items",         "populate",
        "tableNumber", "file",          "samples",     "bounds",      "colour",        "font",
        "visible",     "caption",       "align",       "unit",        "valueDecimals", "bypass",
        "pluginId",    "channelConfig", "size",        "version",     "author",        "category",
        "hotReload"};
    return keys;
}

// The members of the objects the plug-in reads member by member.
const std::map<std::string, std::vector<std::string>>& commonMembers()
{
    // The keys of this map also decide which nested objects checkKeys() looks into. An object
    // under another key is accepted without a look at its members.
    static const std::map<std::string, std::vector<std::string>> members = {
        {"bounds", {"left", "top", "width", "height"}},
        {"size", {"width", "height"}},
        {"range", {"min", "max", "defaultValue", "increment", "skew", "start", "end"}},
    };
    return members;
}

// Appends the keys not yet in the list, so each name is offered once as a suggestion. A value that
// is not an object, such as the null of an unusable descriptor, adds nothing.
void addKeys(std::vector<std::string>& to, const json& object)
{
    if (!object.is_object())
        return;
    for (const auto& [key, value] : object.items())
        if (std::find(to.begin(), to.end(), key) == to.end())
            to.push_back(key);
}

// An entry that survives, with its place in the source. The position counts dropped entries too:
// when the second of three is dropped, the second kept entry has position 3.
struct Entry
{
    size_t position = 0; // 1-based, as the plug-in's log counts entries
    Span span;
};

// Holds the state of one check. It keeps references to the product and the CSD text, which must
// outlive it. The problems pile up in a member, so a checker is meant for a single run().
class InterfaceChecker
{
public:
    InterfaceChecker(const ProductFiles& p, const std::string& text) : product(p), csdText(text)
    {
        // Only the file half of the source can be filled here; findSection() adds base and
        // jsonText, and until then problemAt() would count from the start of the CSD.
        csdSource.file = product.csd;
        csdSource.shown = product.display(product.csd);
        csdSource.fileText = csdText;
    }

    Problems run()
    {
        // Has to come first, since the checks after it read the JSON text it stores. The channel
        // configuration is checked even when the widgets turn out to be unreadable.
        if (!findSection())
            return problems;
        checkChannelConfig();
        if (auto source = widgetSource())
            checkWidgets(*source);
        return problems;
    }

private:
    bool findSection()
    {
        const size_t open = csdText.find("<Zorvane>");
        if (open == std::string::npos)
        {
            problems.push_back({csdSource.shown, 0, 0,
                                "no <Zorvane> interface section: the product has no widgets, no "
                                "parameters and the default identity"});
            return false;
        }
        const size_t begin = open + std::string("<Zorvane>").size();
        // The search for the closing tag starts behind the opening one, so a stray </Zorvane>
        // earlier in the CSD does not end the section before it begins.
        const size_t close = csdText.find("</Zorvane>", begin);
        if (close == std::string::npos)
        {
            problems.push_back(
                problemAt(csdSource, open, "<Zorvane> is never closed by </Zorvane>"));
            return false;
        }
        csdSource.base = begin;
        csdSource.jsonText = csdText.substr(begin, close - begin);
        return true;
    }

    // Parses the source's JSON; a failure is a problem at its position.
    std::optional<json> parse(const Source& source, const std::string& what)
    {
        // Measured on the raw text before parsing, so JSON that is too deep is reported at the
        // place where it passes the limit and is not handed to the parser.
        if (const size_t deep = zorvane::jsonDepthExceededAt(source.jsonText);
            deep != std::string_view::npos)
        {
            problems.push_back(problemAt(source, deep,
                                         what + " nests deeper than " +
                                             std::to_string(zorvane::kMaxJsonDepth) +
                                             " levels: the plug-in reads no widgets from it"));
            return std::nullopt;
        }
        try
        {
            // Exceptions are on here, unlike in checkWidgets(), because the exception is what
            // describeJsonFault() turns into a message and an offset.
            return json::parse(source.jsonText, nullptr, true, false);
        }
        catch (const json::exception& error)
        {
            const ParseFailure failure = describeJsonFault(error, source.jsonText);
            // A syntax error is reported with its column as well, so it does not go through
            // problemAt(), which gives the line alone.
            const LineColumn position = lineColumnAt(source.fileText, source.base + failure.offset);
            problems.push_back({source.shown, position.line, position.column,
                                what + " is not valid JSON: " + failure.message});
            return std::nullopt;
        }
    }

    // The section itself when it names a form; else the file of its #include line; else the
    // companion JSON file beside the CSD.
    std::optional<Source> widgetSource()
    {
        const std::string& section = csdSource.jsonText;
        // Tests the text and not parsed JSON, so a section that names a form but is broken is
        // still taken as the widget list and its syntax error is reported, instead of a missing
        // companion file.
        if (zorvane::Parser::containsFormType(section))
        {
            sectionJson = parse(csdSource, "the interface section");
            if (!sectionJson)
                return std::nullopt;
            return csdSource;
        }
        Source source;
        size_t reference = 0;
        std::string why;
        if (auto include = zorvane::Parser::findJsonInclude(section))
        {
            // The name found is a view into the section's text, so the distance between the two
            // pointers is its offset there. That holds only while section refers to the text that
            // was searched; a copy in between would make the subtraction meaningless.
            reference = static_cast<size_t>(include->data() - section.data());
            const fs::path named{std::string(*include)};
            // A path from the root is used as it stands; another one is taken from the product's
            // folder, not from the current directory.
            source.file = named.has_root_directory() ? named : product.folder / named;
            why = "the #include line names " + std::string(*include) + ", which";
        }
        else
        {
            // In this case reference stays 0, so a problem with the companion file points at the
            // start of the section.
            source.file = product.folder / (product.name + ".json");
            why = "the interface section names no form widget and has no #include line, so the "
                  "plug-in reads its widgets from " +
                  product.name + ".json, which";
        }
        std::string whyNot;
        auto text = readFile(source.file, &whyNot);
        if (!text)
        {
            // symlink_status does not follow links, so a link to a missing target counts as
            // existing and is reported as unreadable, not as absent.
            std::error_code missing;
            const bool exists =
                fs::symlink_status(source.file, missing).type() != fs::file_type::not_found;
            problems.push_back(problemAt(
                csdSource, reference,
                why +
                    (exists ? " cannot be read (" + whyNot + ")" : std::string(" does not exist")) +
                    ": the product has no widgets"));
            return std::nullopt;
        }
        source.shown = product.display(source.file);
        source.fileText = *text;
        source.jsonText = *text;
        // Called for the problem it reports; the parsed value is not kept, and checkWidgets()
        // parses the text again.
        if (!parse(source, "the widget list"))
            return std::nullopt;
        return source;
    }

    void checkChannelConfig()
    {
        // The configuration in force unless the form gives another. It is checked against the
        // orchestra as well, with a message of its own.
        std::string config = "2-2";
        bool given = false;   // the form names a channelConfig text
        size_t keyOffset = 0; // where, in the section
        std::optional<json> section;
        {
            // The scope ends before any reporting, so the streams are quiet just while the
            // plug-in's reader runs.
            QuietStandardStreams quiet;
            section = zorvane::File::parseZorvaneSection("");
        }
        if (section && section->is_array())
        {
            bool found = false;
            // The spans are found in the text and the elements come from the plug-in's reader. The
            // two are paired by index, and the loop stops at the shorter list.
            const auto spans = arrayElementSpans(csdSource.jsonText);
            for (size_t i = 0; i < spans.size() && i < section->size() && !found; ++i)
            {
                const json& element = (*section)[i];
                // Looks for the first form that has the key, so an earlier form without it does
                // not end the search, and one after the match is not looked at.
                if (!zorvane::Utils::isFormWidget(element) || !element.contains("channelConfig"))
                    continue;
                found = true;
                // Points at the key itself, or at the start of the entry when the key cannot be
                // located in the text.
                keyOffset = memberKeyOffset(csdSource.jsonText, spans[i], "channelConfig")
                                .value_or(spans[i].begin);
                const json& value = element["channelConfig"];
                if (!value.is_string())
                {
                    problems.push_back(problemAt(csdSource, keyOffset,
                                                 "channelConfig is not a text: the plug-in "
                                                 "uses \"2-2\""));
                    // With found set the loop ends here, and given stays false, so the check below
                    // runs on the default "2-2".
                    continue;
                }
                given = true;
                config = value.get<std::string>();
            }
        }
        const int outputs = zorvane::File::getNumberOfOutputChannels("");
        const int declaredInputs = zorvane::File::getNumberOfInputChannels("");
        // A negative count stands for an orchestra that declares no nchnls_i; the inputs then
        // follow nchnls, so nchnls = 2 alone means two inputs.
        const int inputs = declaredInputs < 0 ? outputs : declaredInputs;

        // The text may list several configurations separated by blanks: "1-2 2-2" is checked as
        // "1-2" and then "2-2".
        std::istringstream tokens(config);
        for (std::string token; tokens >> token;)
        {
            bool fits = false;
            {
                QuietStandardStreams quiet;
                fits = zorvane::Utils::validateChannelConfig(token, inputs, outputs);
            }
            if (fits)
                continue;
            std::string counts = "nchnls_i = " + std::to_string(inputs) +
                                 (declaredInputs < 0 ? " (as nchnls)" : "") +
                                 ", nchnls = " + std::to_string(outputs);
            std::string message =
                (given ? "channelConfig \"" + token + "\"" : "the default channelConfig \"2-2\"") +
                " asks for more channels than the orchestra has (" + counts +
                "): the plug-in falls back to 2-2";
            if (given)
                problems.push_back(problemAt(csdSource, keyOffset, message));
            else
            {
                const int line = countLine(csdText, "nchnls");
                problems.push_back({csdSource.shown, line, 0, message});
            }
            return; // the plug-in stops at the first token that does not fit
        }
    }

    void checkWidgets(const Source& source)
    {
        // Parsed without exceptions: a text that fails would give a discarded value, which is not
        // an array and ends in the report below.
        const json list = json::parse(source.jsonText, nullptr, false, false);
        if (!list.is_array())
        {
            problems.push_back(problemAt(source, 0,
                                         "the widget list is not a JSON array: the plug-in reads "
                                         "no widgets from it"));
            return;
        }
        const auto spans = arrayElementSpans(source.jsonText);
        const fs::path widgetsDir = product.folder / "zorvane" / "widgets";
        std::error_code noDirectory;
        const bool haveWidgetsDir = fs::is_directory(widgetsDir, noDirectory);
        // Reported once for the whole folder. The loop below then stays silent about each missing
        // descriptor, which would repeat the same cause for every entry.
        if (!haveWidgetsDir && !list.empty())
            problems.push_back({product.display(widgetsDir), 0, 0,
                                "missing: no widget type has a descriptor, so the plug-in drops "
                                "every entry"});

        std::vector<Entry> kept; // entries the plug-in turns into widgets, in order
        const KnownKeys known = knownKeys(widgetsDir);
        // One cursor serves the keys of all entries, which are visited in the order of the list.
        LineColumnCursor keyLines(source.fileText);
        for (size_t i = 0; i < list.size(); ++i)
        {
            // Should the text scan find fewer elements than the parser, the rest get an empty span
            // and are reported at the start of the JSON text.
            const Span span = i < spans.size() ? spans[i] : Span{};
            const std::string entry = "widget entry " + std::to_string(i + 1);
            const json& element = list[i];
            // A dropped entry is reported once, not again for each channel name it leaves.
            if (element.is_object() && !textMember(element, "channel").empty())
                entryChannels.insert(zorvane::Parser::removeQuotes(textMember(element, "channel")));
            if (!element.is_object())
            {
                problems.push_back(problemAt(
                    source, span.begin, entry + " is not an object: the plug-in passes over it"));
                continue;
            }
            const std::string type = textMember(element, "type");
            if (type.empty())
            {
                problems.push_back(problemAt(source, span.begin,
                                             entry + " has no \"type\" text: the plug-in passes "
                                                     "over it"));
                continue;
            }
            // Has to stay ahead of the lookup and of the path built below, because the type
            // becomes a file name there. The excerpt keeps a very long type from filling the
            // message.
            if (!zorvane::WidgetDescriptors::isPlainType(type))
            {
                problems.push_back(problemAt(
                    source, span.begin,
                    entry + " of type \"" + zorvane::excerpt(type, 0, 60) +
                        "\": a type is a plain name of at most " +
                        std::to_string(zorvane::WidgetDescriptors::kMaxTypeLength) +
                        " letters, digits, \"_\", \"-\" and \".\", so the plug-in drops this "
                        "widget"));
                continue;
            }
            // Declared outside the quiet scope so that the result outlives it. A null descriptor
            // means that the plug-in has nothing to build this type from.
            json descriptor;
            {
                QuietStandardStreams quiet;
                descriptor = zorvane::WidgetDescriptors::get(type);
            }
            if (descriptor.is_null())
            {
                if (!haveWidgetsDir)
                    continue;
                const fs::path file = widgetsDir / (type + ".js");
                std::error_code unreadable;
                // Only chooses the wording: a file that is there but gave no descriptor is a
                // different mistake from one that is missing.
                const bool exists = fs::is_regular_file(file, unreadable);
                problems.push_back(problemAt(
                    source, span.begin,
                    entry + " of type \"" + type + "\": " +
                        (exists ? "its descriptor " + product.display(file) + " cannot be used"
                                : "no descriptor " + product.display(file)) +
                        ", so the plug-in drops this widget"));
                continue;
            }
            // The order matters: kept[k] is later taken as the origin of the k-th widget from the
            // parser. An entry that reaches this line is also the first to have its keys checked,
            // so a dropped one gets no further warnings about them.
            kept.push_back({i + 1, span});
            checkKeys(source, element, span, i + 1, known, keyLines);
        }

        std::vector<json> widgets;
        {
            // The plug-in's own parser supplies the widgets for the remaining checks, so they
            // judge what it would really work with and not the raw entries.
            QuietStandardStreams quiet;
            widgets = zorvane::Parser::parseCsdForWidgets(product.csd.string());
        }
        if (widgets.size() != kept.size())
            return; // the reader disagrees with the entries seen here: no place to point at
        checkSharedChannels(source, widgets, kept);
        checkUnusableChannelNames(source, widgets, kept);
        checkParameters(source, widgets, kept);
        checkOrchestra(source, widgets, kept);
    }

    // top holds the names accepted directly in a widget; members holds those accepted inside a
    // nested object, under that object's key, such as "left" under "bounds".
    struct KnownKeys
    {
        std::vector<std::string> top;
        std::map<std::string, std::vector<std::string>> members;
    };

    // Every key of every descriptor of the product, and the common ones.
    static KnownKeys knownKeys(const fs::path& widgetsDir)
    {
        // The names of all descriptors go into one pool. A key that just one widget type knows is
        // therefore accepted in the entries of the other types as well.
        KnownKeys known;
        known.top = commonKeys();
        known.members = commonMembers();
        std::error_code error;
        std::vector<fs::path> files;
        // With the error_code a missing folder gives an empty loop, which leaves the common keys
        // alone.
        for (const auto& entry : fs::directory_iterator(widgetsDir, error))
            if (entry.path().extension() == ".js")
                files.push_back(entry.path());
        for (const auto& file : files)
        {
            json props;
            {
                QuietStandardStreams quiet;
                // The file's stem is the type: knob.js is asked for as "knob". A descriptor that
                // cannot be used gives no object and adds no keys.
                props = zorvane::WidgetDescriptors::get(file.stem().string());
            }
            addKeys(known.top, props);
            if (props.is_object())
                for (auto& [key, members] : known.members)
                    if (props.contains(key))
                        addKeys(members, props[key]);
        }
        return known;
    }

    // A key that nothing reads is most often a slip of the keyboard ("bound", "colur"): the
    // widget quietly keeps its default. Warned of at the key, with the known key it is
    // nearest, members of bounds, size and range too.
    void checkKeys(const Source& source, const json& element, Span span, size_t position,
                   const KnownKeys& known, LineColumnCursor& lines)
    {
        // Findings are collected before they are reported, because they are not found in the order
        // of the text.
        struct Unknown
        {
            size_t offset;
            std::string key;
            std::string nearest;
        };
        std::vector<Unknown> unknown;
        // Serves the widget itself and its nested objects. The prefix makes the message name the
        // full path: an unknown "widht" inside bounds is reported as "bounds.widht", and a
        // suggestion gets the same prefix.
        const auto look = [&](const json& object, Span objectSpan, const std::string& prefix,
                              const std::vector<std::string>& names)
        {
            for (const auto& [key, value] : object.items())
            {
                if (std::find(names.begin(), names.end(), key) != names.end())
                    continue;
                // A key that cannot be located in the text is reported at the start of its object.
                const auto offset = memberKeyOffset(source.jsonText, objectSpan, key);
                const std::string near = nearestName(key, names);
                unknown.push_back({offset.value_or(objectSpan.begin), prefix + key,
                                   near.empty() ? "" : prefix + near});
            }
        };
        look(element, span, "", known.top);
        for (const auto& [key, members] : known.members)
        {
            // A member that is absent or not an object, such as a range given as a number, has no
            // keys to compare.
            const auto member = element.find(key);
            if (member == element.end() || !member->is_object())
                continue;
            if (const auto memberSpan = memberValueSpan(source.jsonText, span, key))
                look(*member, *memberSpan, key + ".", members);
        }
        // The JSON library lists an object's keys alphabetically, and nested members are looked at
        // after the widget's own. Sorting by offset puts the warnings of an entry in the order of
        // the text and asks the line cursor for rising offsets.
        std::sort(unknown.begin(), unknown.end(),
                  [](const Unknown& a, const Unknown& b) { return a.offset < b.offset; });
        // The last value marks these as warnings; the other problems built in this class leave it
        // out.
        for (const auto& key : unknown)
            problems.push_back(
                {source.shown, lines.at(source.base + key.offset).line, 0,
                 "widget entry " + std::to_string(position) + "'s key \"" +
                     zorvane::excerpt(key.key, 0, 60) +
                     "\" is known to neither the plug-in nor the product's "
                     "descriptors" +
                     (key.nearest.empty() ? std::string()
                                          : " (did you mean \"" + key.nearest + "\"?)"),
                 true});
    }

    void checkOrchestra(const Source& source, const std::vector<json>& widgets,
                        const std::vector<Entry>& kept)
    {
        // Describes each widget by what the orchestra checks need. The form is left out because it
        // is not a control with a channel of its own to compare.
        std::vector<WidgetChannel> channels;
        const bool inCsd = source.file == product.csd;
        LineColumnCursor lines(source.fileText);
        for (size_t k = 0; k < widgets.size(); ++k)
        {
            const json& widget = widgets[k];
            if (zorvane::Utils::isFormWidget(widget))
                continue;
            WidgetChannel channel;
            // Quotes are stripped here as they were for entryChannels; the comparison below would
            // miss matches if only one side were stripped.
            channel.channel = zorvane::Parser::removeQuotes(textMember(widget, "channel"));
            channel.type = textMember(widget, "type");
            channel.position = kept[k].position;
            // The line refers to the CSD. Widgets from another file get 0, as a line number of
            // that file would point to the wrong place.
            channel.line = inCsd ? lines.at(source.base + kept[k].span.begin).line : 0;
            // Values can enter through a widget that is a host parameter or one whose channel
            // carries a string.
            channel.carriesInput =
                isNumberOne(widget, "automatable") || textMember(widget, "channelType") == "string";
            channels.push_back(channel);
        }
        const std::string shown = product.display(product.csd);
        // Adds the names that have no widget in the list, such as those of dropped entries, with
        // no type and position 0. The orchestra checks then know the name although no widget
        // stands behind it.
        for (const auto& name : entryChannels)
            if (std::none_of(channels.begin(), channels.end(),
                             [&](const WidgetChannel& c) { return c.channel == name; }))
                channels.push_back({name, "", 0, 0, false});
        for (auto& problem : checkChannelNames(csdText, shown, channels))
            problems.push_back(std::move(problem));
        for (auto& problem : checkMidiInput(csdText, shown, channels))
            problems.push_back(std::move(problem));
    }

    void checkSharedChannels(const Source& source, const std::vector<json>& widgets,
                             const std::vector<Entry>& kept)
    {
        // Maps a channel to the index of the first widget using it. Each later one is compared
        // with that first widget alone: with three on a channel, the second and third are both
        // measured against the first but not against each other.
        std::map<std::string, size_t> firstUse;
        for (size_t k = 0; k < widgets.size(); ++k)
        {
            const json& widget = widgets[k];
            if (zorvane::Utils::isFormWidget(widget))
                continue;
            const std::string channel =
                zorvane::Parser::removeQuotes(textMember(widget, "channel"));
            // Empty names would all seem to share one channel; checkUnusableChannelNames() reports
            // them instead.
            if (channel.empty())
                continue;
            // emplace leaves an existing entry as it is, so the first user stays the reference for
            // the whole loop.
            auto [it, inserted] = firstUse.emplace(channel, k);
            if (inserted)
                continue;
            const json& first = widgets[it->second];
            std::vector<std::string> reasons;
            if (isNumberOne(first, "automatable") && isNumberOne(widget, "automatable"))
                reasons.push_back("both are automatable, so two host parameters drive one channel");
            const std::string firstType = textMember(first, "type");
            const std::string type = textMember(widget, "type");
            if (firstType != type)
                reasons.push_back("their types differ (" + firstType + ", " + type +
                                  "), and the orchestra's updates reach only the first");
            const std::string firstKind = textMember(first, "channelType");
            const std::string kind = textMember(widget, "channelType");
            // Kinds are compared only when both are given, so a widget without a channelType does
            // not conflict with one that has it.
            if (firstKind != kind && !firstKind.empty() && !kind.empty())
                reasons.push_back("one carries a " + firstKind + ", the other a " + kind);
            // Sharing by itself is allowed: two widgets of one type and kind, of which at most one
            // is automatable, give no problem.
            if (reasons.empty())
                continue;
            std::string message =
                "widget entry " + std::to_string(kept[k].position) + " shares channel \"" +
                channel + "\" with widget entry " + std::to_string(kept[it->second].position) +
                " (line " +
                std::to_string(
                    lineColumnAt(source.fileText, source.base + kept[it->second].span.begin).line) +
                "): ";
            for (size_t r = 0; r < reasons.size(); ++r)
                message += (r > 0 ? "; " : "") + reasons[r];
            // The problem is placed at the later widget; the message carries the line of the
            // first, so both can be found.
            problems.push_back(problemAt(source, kept[k].span.begin, message));
        }
    }

    // The members the plug-in reads to make a host parameter; one that is missing or not a
    // number makes it skip the parameter while the host was promised it.
    void checkParameters(const Source& source, const std::vector<json>& widgets,
                         const std::vector<Entry>& kept)
    {
        // The types whose widgets become double parameters from their "range", as the
        // engine decides.
        const auto rangeTypes = zorvane::Engine::getRangeWidgetTypes(widgets);
        for (size_t k = 0; k < widgets.size(); ++k)
        {
            const json& widget = widgets[k];
            if (!isNumberOne(widget, "automatable"))
                continue;
            // A widget without a channelType counts as a number channel. One with another kind,
            // such as "string", is not held to the numeric members below.
            const auto kind = widget.find("channelType");
            if (kind != widget.end() && !(kind->is_string() && *kind == "number"))
                continue;
            std::string missing;
            if (!widget.contains("channel") || !widget["channel"].is_string())
                missing = "a \"channel\" text";
            const bool ranged = std::find(rangeTypes.begin(), rangeTypes.end(),
                                          textMember(widget, "type")) != rangeTypes.end();
            // Points at the object that should hold the numbers: the widget itself or its range.
            // Null stands for a range that is missing or not an object, and then all five of its
            // members are listed as missing.
            const json* holder = &widget;
            if (ranged)
            {
                const auto range = widget.find("range");
                holder = range != widget.end() && range->is_object() ? &*range : nullptr;
            }
            const std::vector<const char*> keys =
                ranged ? std::vector<const char*>{"defaultValue", "min", "max", "increment", "skew"}
                       : std::vector<const char*>{"defaultValue", "min", "max"};
            // Collects the full list, so one message names everything to add. A range lacking its
            // maximum and skew gives "range.max, range.skew", and a missing channel text is put in
            // front with "and".
            std::string numbers;
            for (const char* key : keys)
                if (holder == nullptr || !holder->contains(key) || !(*holder)[key].is_number())
                    numbers +=
                        (numbers.empty() ? "" : ", ") + std::string(ranged ? "range." : "") + key;
            if (!numbers.empty())
                missing += (missing.empty() ? "" : " and ") + std::string("the numbers ") + numbers;
            // The range is examined only when the members are complete, which keeps one widget
            // from being reported for both reasons.
            if (missing.empty())
            {
                checkRange(source, widget, ranged, kept[k]);
                continue;
            }
            problems.push_back(problemAt(source, kept[k].span.begin,
                                         "widget entry " + std::to_string(kept[k].position) +
                                             " is automatable but has no " + missing +
                                             ": the plug-in skips its host parameter"));
        }
    }

    // Numbers the plug-in has to change before a host can use them.
    void checkRange(const Source& source, const json& widget, bool ranged, const Entry& entry)
    {
        // The range functions note in changes, in words, what they had to alter. Their results are
        // not needed here; an empty list means the numbers can be used as they stand.
        std::vector<std::string> changes;
        try
        {
            if (ranged)
                zorvane::usableDoubleRange(widget["range"], changes);
            else
                zorvane::usableIntRange(widget, changes);
        }
        catch (const json::exception&)
        {
            return; // reported above as a missing number
        }
        // Each change becomes a problem of its own, placed at the start of the entry and not at
        // the number concerned.
        for (const auto& change : changes)
            problems.push_back(problemAt(source, entry.span.begin,
                                         "widget entry " + std::to_string(entry.position) +
                                             "'s host parameter: " + change));
    }

    // Csound's channel names are C texts: a NUL ends one early, and the plug-in strips
    // double quotes from the name it gives the host parameter but not from Csound's.
    void checkUnusableChannelNames(const Source& source, const std::vector<json>& widgets,
                                   const std::vector<Entry>& kept)
    {
        for (size_t k = 0; k < widgets.size(); ++k)
        {
            const json& widget = widgets[k];
            const auto channel = widget.find("channel");
            // A widget without a type text kept its descriptor's defaults, reported above.
            if (zorvane::Utils::isFormWidget(widget) || channel == widget.end() ||
                !channel->is_string() || textMember(widget, "type").empty())
                continue;
            // The name is taken as written, without removeQuotes(), since stripping the quotes
            // first would hide the very case tested for below.
            const std::string& name = channel->get_ref<const std::string&>();
            // The first reason that fits is the one given. A NUL is also below 0x20, so its test
            // has to come before the one for control characters. The cast there matters where char
            // is signed: the bytes of a UTF-8 name would be negative and pass for control
            // characters.
            std::string why;
            if (name.empty())
                why = "is empty";
            else if (name.find('\0') != std::string::npos)
                why = "holds a NUL character, where Csound's name ends";
            else if (name.find('"') != std::string::npos)
                why = "holds a double quote, which the host parameter's name loses";
            else if (std::any_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                why = "holds a control character";
            if (why.empty())
                continue;
            problems.push_back(problemAt(source, kept[k].span.begin,
                                         "widget entry " + std::to_string(kept[k].position) +
                                             ": channel \"" + zorvane::excerpt(name, 0, 60) +
                                             "\" " + why +
                                             ": Csound cannot use it as a channel name"));
        }
    }

    const ProductFiles& product;
    const std::string& csdText;
    // The CSD as a source. It places problems of the section itself even when the widgets come
    // from another file.
    Source csdSource;
    std::optional<json> sectionJson;
    std::set<std::string> entryChannels; // every entry's channel, kept by the plug-in or not
    // Filled in the order the checks run, which is not the order of lines in the file.
    Problems problems;
};

} // namespace

Problems checkInterface(const ProductFiles& product, const std::string& csdText)
{
    // A new checker for each call, so nothing carries over from one product to the next, and its
    // references need to hold only until run() returns.
    return InterfaceChecker(product, csdText).run();
}

} // namespace zorvane_tool
