/*
 * Finds likely mistakes in a CSD by matching its text, without running Csound. The checks that
 * read the orchestra get it from orchestraOf, which blanks comments without moving a character, so
 * that lineAt can turn an offset back into a line of the CSD. channelUses lists the channel
 * opcodes with their names, and checkChannelNames compares that list with the widgets in both
 * directions. checkOptions works on the words of the CSD's options instead, and checkMidiInput on
 * both. The checks share no changing state, so their order does not matter.
 */
#include "OrchestraChecks.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "CsdOptions.h"
#include "utils/TextExcerpt.h"

namespace zorvane_tool
{

namespace
{
// Comments become blanks, line ends stay, so that offsets keep their lines.
std::string blankComments(std::string text)
{
    // Strings are followed so that a comment sign inside quotes, as in "a;b", stays text. A string
    // also ends at the line's end, so a forgotten quote cannot hide the comments of later lines.
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // An escaped quote does not close the string. A backslash before a line end is not
            // skipped over, or the line end would go unseen and the string would run on.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            else if (c == '"' || c == '\n')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/'))
            for (; i < text.size() && text[i] != '\n'; ++i)
                text[i] = ' ';
        else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*')
        {
            const size_t end = text.find("*/", i + 2);
            // A block comment that is not closed blanks everything to the end.
            const size_t stop = end == std::string::npos ? text.size() : end + 2;
            for (; i < stop; ++i)
                if (text[i] != '\n')
                    text[i] = ' ';
            // The outer loop adds one again: for a comment at offsets 0 to 6, i leaves the inner
            // loop as 7, and without this step the character at 7 would be skipped.
            --i;
        }
    }
    return text;
}

// With firstLine 12 and three line ends before the offset, the result is 15.
int lineAt(const Orchestra& orchestra, size_t offset)
{
    return orchestra.firstLine +
           static_cast<int>(std::count(orchestra.text.begin(),
                                       orchestra.text.begin() + static_cast<long>(offset), '\n'));
}

std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The arguments after an opcode at offset: to the line's end, or inside the parentheses of
// the function form chnget:i("name").
std::vector<std::string> argumentsAt(const std::string& text, size_t offset)
{
    // In chnget:i("gain") this steps over ":i" to the parenthesis. The search also stops at a
    // space or line end, so a type suffix without parentheses does not swallow the arguments.
    size_t at = offset;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && text[at] == ':')
        while (at < text.size() && text[at] != '(' && text[at] != '\n' && text[at] != ' ')
            ++at;
    const bool call = at < text.size() && text[at] == '(';
    if (call)
        ++at;
    std::vector<std::string> arguments;
    std::string current;
    int depth = 0;
    bool inString = false;
    for (; at < text.size() && text[at] != '\n'; ++at)
    {
        const char c = text[at];
        if (inString)
        {
            current += c;
            if (c == '\\' && at + 1 < text.size())
                current += text[++at];
            else if (c == '"')
                inString = false;
            continue;
        }
        // Commas split only outside nested brackets: chnset limit(kA, 0, 1), "x" gives limit(kA,
        // 0, 1) and "x". A closing parenthesis is first matched with a nested one; at depth 0 it
        // ends the function form, and the rest of the line is left out.
        if (c == '"')
            inString = true;
        else if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth > 0)
            --depth;
        else if (c == ')' && call)
            break;
        else if (c == ',' && depth == 0)
        {
            arguments.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // An empty last argument is kept after a comma, so positions stay true, but an opcode with
    // nothing after it gives an empty list.
    if (!trim(current).empty() || !arguments.empty())
        arguments.push_back(trim(current));
    return arguments;
}

// The whole argument must be one string: "a" == "b" begins and ends with quotes but has others
// between them, so it counts as computed.
bool isLiteral(const std::string& argument)
{
    return argument.size() >= 2 && argument.front() == '"' && argument.back() == '"' &&
           argument.find('"', 1) == argument.size() - 1;
}

// Levenshtein distance with a single row: after round i, row[j] is the distance from the first i
// characters of a to the first j of b. Swapped letters cost two edits, so "gian" is 2 from "gain".
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            // Kept before row[j] is overwritten, because the next column needs it as its diagonal.
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string didYouMean(const std::string& name, const std::vector<WidgetChannel>& widgets)
{
    // Widgets without a channel are left out: an empty name is two edits from "ab" and could win
    // over a real suggestion.
    std::vector<std::string> channels;
    for (const auto& widget : widgets)
        if (!widget.channel.empty())
            channels.push_back(widget.channel);
    const std::string best = nearestName(name, channels);
    return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

// Channels the plug-in itself sets.
bool isReserved(const std::string& name)
{
    return name == "CSD_PATH";
}

} // namespace

std::string nearestName(const std::string& name, const std::vector<std::string>& names)
{
    std::string best;
    // Starting at 3 with a strict comparison allows at most two edits, and the first of several
    // equally near names wins. A name that differs in case alone has distance 0 and is suggested.
    size_t bestDistance = 3;
    // A name this long is no slip of the keyboard, and comparing it would take long.
    if (name.size() > 100)
        return best;
    for (const auto& candidate : names)
    {
        const size_t distance = editDistance(name, candidate);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

Orchestra orchestraOf(const std::string& csdText)
{
    const std::string open = "<CsInstruments>";
    const size_t start = csdText.find(open);
    // The empty result makes the checks built on it find no uses, rather than fail.
    if (start == std::string::npos)
        return {};
    const size_t begin = start + open.size();
    const size_t end = csdText.find("</CsInstruments>", begin);
    Orchestra orchestra;
    orchestra.firstLine =
        1 + static_cast<int>(
                std::count(csdText.begin(), csdText.begin() + static_cast<long>(begin), '\n'));
    orchestra.text = blankComments(
        csdText.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    return orchestra;
}

std::vector<ChannelUse> channelUses(const Orchestra& orchestra)
{
    // The word boundaries force a whole name, so zorvaneSetValue is not taken for zorvaneSet.
    // Group 1 is the full opcode.
    static const std::regex opcode(
        R"(\b(chnget[aiks]?|chnset[aiks]?|chnexport|zorvane(SetValue|GetValue|Set|Get|Dump))\b)");
    std::vector<ChannelUse> uses;
    const std::string& text = orchestra.text;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), opcode);
         it != std::sregex_iterator(); ++it)
    {
        const std::string name = (*it)[1].str();
        const size_t end = static_cast<size_t>(it->position(0) + it->length(0));
        const auto arguments = argumentsAt(text, end);
        ChannelUse use;
        use.opcode = name;
        use.line = lineAt(orchestra, static_cast<size_t>(it->position(0)));
        use.writes = name.rfind("chnset", 0) == 0 || name == "chnexport";
        // chnset takes the value first and the channel second, as in chnset kLevel, "level"; the
        // others are read from their first argument.
        const size_t index = name.rfind("chnset", 0) == 0 ? 1 : 0;
        std::string argument = index < arguments.size() ? arguments[index] : "";
        // The triggered forms of zorvaneSet and zorvaneDump take the trigger first.
        if (!isLiteral(argument) && (name == "zorvaneSet" || name == "zorvaneDump") &&
            arguments.size() > 1 && isLiteral(arguments[1]))
            argument = arguments[1];
        // Otherwise the name stays empty, which the callers take as computed at run time.
        if (isLiteral(argument))
            use.name = argument.substr(1, argument.size() - 2);
        uses.push_back(use);
    }
    return uses;
}

Problems checkChannelNames(const std::string& csdText, const std::string& displayPath,
                           const std::vector<WidgetChannel>& widgets)
{
    const auto uses = channelUses(orchestraOf(csdText));
    std::set<std::string> declared;
    for (const auto& widget : widgets)
        declared.insert(widget.channel);
    // Both sets are filled before anything is judged, because a channel may be read higher up in
    // the text than it is set.
    std::set<std::string> read;
    std::set<std::string> written;
    for (const auto& use : uses)
    {
        (use.writes ? written : read).insert(use.name);
        if (use.opcode == "chnexport") // the host side of the channel may read it
            read.insert(use.name);
    }

    Problems problems;
    std::set<std::pair<std::string, std::string>> reported;
    // The first line with a computed name, or 0; it softens the warnings about unnamed widgets
    // below.
    int computedLine = 0;
    for (const auto& use : uses)
    {
        if (use.name.empty())
        {
            if (computedLine == 0)
                computedLine = use.line;
            problems.push_back({displayPath, use.line, 0,
                                use.opcode + " names its channel at run time: check cannot tell "
                                             "whether a widget declares it",
                                true});
            continue;
        }
        // The insert comes last so that it records undeclared names alone. It limits the warnings
        // to one for each opcode and name, at the first line: chnget "gian" used five times is
        // reported once, with "gain" suggested if a widget has it.
        if (declared.count(use.name) > 0 || isReserved(use.name) ||
            !reported.insert({use.opcode, use.name}).second)
            continue;
        // These opcodes address a widget, so the orchestra setting or reading the channel
        // elsewhere does not excuse a missing one.
        const bool widgetOpcode = use.opcode.rfind("zorvane", 0) == 0;
        std::string message;
        if (widgetOpcode)
            message = use.opcode + " names channel \"" + use.name +
                      "\", which no widget declares: no widget takes the request";
        else if (!use.writes && written.count(use.name) == 0)
            message = use.opcode + " reads channel \"" + use.name +
                      "\", which no widget declares and the orchestra never sets: it stays 0 "
                      "or empty";
        else if (use.writes && read.count(use.name) == 0)
            message = use.opcode + " writes channel \"" + use.name +
                      "\", which no widget declares and the orchestra never reads";
        else
            continue; // a channel the orchestra keeps for itself
        problems.push_back(
            {displayPath, use.line, 0, message + didYouMean(use.name, widgets), true});
    }

    // Computed uses put an empty name in here; it matches no widget, since those without a channel
    // are skipped first.
    std::set<std::string> named;
    for (const auto& use : uses)
        named.insert(use.name);
    for (const auto& widget : widgets)
    {
        if (!widget.carriesInput || widget.channel.empty() || named.count(widget.channel) > 0)
            continue;
        std::string message = "widget entry " + std::to_string(widget.position) + "'s channel \"" +
                              widget.channel +
                              "\" is never named in the orchestra: the widget changes nothing";
        if (computedLine > 0)
            message += " (unless a name computed at run time, as at line " +
                       std::to_string(computedLine) + ", is this one)";
        problems.push_back({displayPath, widget.line, 0, message, true});
    }
    return problems;
}

Problems checkSampleRate(const std::string& csdText, const std::string& displayPath)
{
    // Line by line: a regular expression over a whole orchestra recurses per character.
    const Orchestra orchestra = orchestraOf(csdText);
    const std::string& text = orchestra.text;
    // The last line may lack a line end: find then gives npos, min cuts it to the size, and start
    // passes the end.
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trim(text.substr(start, end - start));
        // Matches "sr = 48000" and "sr=48000" but not "srate = 1", where "ate" comes before the
        // sign. The first such line ends the check.
        if (line.rfind("sr", 0) == 0 && trim(line.substr(2)).rfind('=', 0) == 0)
            return {{displayPath, lineAt(orchestra, start), 0,
                     zorvane::excerpt(line, 0, 60) +
                         " sets a sample rate the plug-in does not use: it runs Csound at the "
                         "host's rate; leave sr out",
                     true}};
        start = end + 1;
    }
    return {};
}

Problems checkMidiInput(const std::string& csdText, const std::string& displayPath,
                        const std::vector<WidgetChannel>& widgets)
{
    const auto options = zorvane::readOptionWords(csdText);
    // The prefix accepts whatever device follows, -M0 or another: an input opened in either form
    // ends the check.
    if (std::any_of(options.begin(), options.end(),
                    [](const zorvane::OptionWord& word) {
                        return word.text.rfind("-M", 0) == 0 ||
                               word.text.rfind("--midi-device=", 0) == 0;
                    }))
        return {};
    const std::string consequence =
        "<CsOptions> opens no MIDI input (-M0): the host's MIDI never reaches Csound";
    static const std::regex midiOpcode(
        R"(\b(notnum|veloc|cpsmidi|cpsmidib|ampmidi|ampmidid|octmidi|octmidib|pchmidi|pchmidib|)"
        R"(midiin|midinoteoncps|midinoteonkey|midinoteonoct|midinoteonpch|massign|pgmassign|)"
        R"(ctrl7|ctrl14|ctrl21|midic7|midic14|midic21|midictrl|pchbend|aftouch|polyaft|)"
        R"(mididefault|midichn|midichannelaftertouch|midicontrolchange|midipitchbend|)"
        R"(midipolyaftertouch|midiprogramchange)\b)");
    // Every MIDI opcode the orchestra uses, in order, at the line of the first.
    const Orchestra orchestra = orchestraOf(csdText);
    std::vector<std::string> opcodes;
    // Set together with the first entry of opcodes, so it is a real offset wherever lineAt gets
    // it.
    size_t first = std::string::npos;
    for (auto it = std::sregex_iterator(orchestra.text.begin(), orchestra.text.end(), midiOpcode);
         it != std::sregex_iterator(); ++it)
    {
        if (first == std::string::npos)
            first = static_cast<size_t>(it->position(0));
        if (std::find(opcodes.begin(), opcodes.end(), (*it)[1].str()) == opcodes.end())
            opcodes.push_back((*it)[1].str());
    }
    std::string named;
    // Three names join as "a, b and c", two as "a and b".
    for (size_t i = 0; i < opcodes.size(); ++i)
        named += (i == 0 ? "" : i + 1 == opcodes.size() ? " and " : ", ") + opcodes[i];
    const std::string uses =
        opcodes.empty() ? "" : named + (opcodes.size() == 1 ? " reads" : " read") + " MIDI";
    // A keyboard is reported even when the orchestra uses no MIDI opcode. The opcodes join its
    // message, so the CSD gets one warning and not two.
    for (const auto& widget : widgets)
        if (widget.type == "keyboard")
            return {{displayPath, widget.line, 0,
                     "widget entry " + std::to_string(widget.position) +
                         " is a keyboard, which plays MIDI notes" +
                         (uses.empty() ? "" : ", and " + uses) + ", but " + consequence,
                     true}};
    if (opcodes.empty())
        return {};
    return {{displayPath, lineAt(orchestra, first), 0, uses + ", but " + consequence, true}};
}

Problems checkOptions(const std::string& csdText, const std::string& displayPath)
{
    // What the plug-in sets itself and Csound then ignores, or what a plug-in cannot have: a
    // host owns the audio and MIDI devices and the buffers. Channel counts and the sample rate
    // are refused outright where they conflict (the run reports them).
    struct Rule
    {
        std::regex pattern;
        const char* consequence;
    };
    // The patterns are anchored at the word's start and most match a prefix, so a value joined to
    // the flag, as in -b256, is caught. The lookahead lets exactly -+rtmidi=hostbased pass.
    static const Rule rules[] = {
        {std::regex(R"(^(-o|--output=)|^-odac|^-iadc|^(-i|--input=))"),
         "the host, not Csound, moves the plug-in's audio"},
        {std::regex(R"(^-\+rtaudio=)"), "the plug-in hands Csound its audio itself"},
        {std::regex(R"(^-\+rtmidi=(?!hostbased$))"),
         "the plug-in hands Csound the host's MIDI itself"},
        {std::regex(R"(^(-k|--control-rate=))"),
         "the control rate then follows the host's sample rate; set ksmps in the orchestra"},
        {std::regex(R"(^(-b|-B|--iobufsamps=|--hardwarebufsamps=))"),
         "the plug-in sets Csound's buffers for the host's blocks"},
    };
    Problems problems;
    for (const auto& word : zorvane::readOptionWords(csdText))
        for (const auto& rule : rules)
            if (std::regex_search(word.text, rule.pattern))
            {
                problems.push_back({displayPath, word.line, 0,
                                    "<CsOptions> has " + word.text +
                                        ", which fights the plug-in: " + rule.consequence,
                                    true});
                // One warning for each option word, with the consequence of the first rule that
                // matches.
                break;
            }
    return problems;
}

} // namespace zorvane_tool
