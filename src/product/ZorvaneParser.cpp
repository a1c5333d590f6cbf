// The per-key rules every change of a widget object goes through.
#include "ZorvaneParser.h"

#include <cmath>
#include <limits>

#include "ParseInputs.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneUtils.h"

namespace zorvane::Parser
{

namespace
{
using json = nlohmann::json;

std::string joinWithCommas(const std::vector<std::string>& texts)
{
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (i > 0)
            joined += ", ";
        joined += texts[i];
    }
    return joined;
}

// Members of incoming replace those of the widget's object under key; others stay.
void mergeOneLevel(json& widget, const std::string& key, const json& incoming)
{
    // A range of min 0 and max 1 that receives only max 5 keeps its min. An empty incoming object
    // adds no key, since the target is looked up inside the loop; a target that is neither null
    // nor an object makes the assignment throw, which updateJson logs.
    for (const auto& [name, value] : incoming.items())
    {
        json& target = widget[key];
        if (target.is_null())
            target = json::object();
        target[name] = value;
    }
}

// A sample position truncated toward zero, or nothing when it is not a number that fits.
std::optional<json> toSamplePosition(const json& value)
{
    // Integers pass through unchanged, which avoids the rounding a trip through double brings
    // above 2^53.
    if (value.is_number_integer())
        return value;
    if (!value.is_number_float())
        return std::nullopt;
    // 48000.7 becomes 48000 and -1.5 becomes -1.
    double truncated = std::trunc(value.get<double>());
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 itself is excluded because the largest 64-bit integer is one less, and casting a value
    // out of range is undefined. NaN fails both comparisons, so the negated test refuses it as
    // well.
    if (!(truncated >= -limit && truncated < limit))
        return std::nullopt;
    return json(static_cast<json::number_integer_t>(truncated));
}

void applySampleRange(json& widget, const json& range)
{
    if (!range.is_array() || range.size() != 2)
        return;
    // Both ends are converted before either is stored, so a range with one bad end leaves the
    // widget as it was.
    auto start = toSamplePosition(range[0]);
    auto end = toSamplePosition(range[1]);
    if (!start || !end)
        return;
    widget["startSample"] = std::move(*start);
    widget["endSample"] = std::move(*end);
}

void applyItems(json& widget, const json& items)
{
    if (!items.is_array())
        return;
    // The texts are gathered before the widget is touched: an item that is no string throws here,
    // with "items", "min" and "max" still unchanged.
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts.push_back(item.get<std::string>());
    widget["items"] = joinWithCommas(texts);
    widget["min"] = 0;
    // An empty list has no last index; 0 rather than a wrapped-around count.
    const size_t last = texts.empty() ? 0 : texts.size() - 1;
    // The range covers the item indexes, so three items give min 0 and max 2.
    widget["max"] = static_cast<json::number_unsigned_t>(last);
}

void applySamples(json& widget, const json& samples)
{
    if (!samples.is_array())
        return;
    // Built apart and moved in at the end, so a sample that is no number throws without leaving
    // half a list. Integers are stored as doubles.
    json values = json::array();
    values.get_ref<json::array_t&>().reserve(samples.size());
    for (const auto& sample : samples)
        values.push_back(sample.get<double>());
    widget["samples"] = std::move(values);
}

void applyPopulate(json& widget, const json& populate)
{
    if (!populate.is_object())
        return;
    auto directory = populate.find("directory");
    auto fileType = populate.find("fileType");
    if (directory == populate.end() || !directory->is_string() || fileType == populate.end() ||
        !fileType->is_string())
    {
        // The replace handler keeps dump from throwing on text that is not valid UTF-8.
        LogInfo() << "\"populate\" needs the texts \"directory\" and \"fileType\"; passed over: "
                  << populate.dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    const auto& directoryText = directory->get_ref<const std::string&>();
    const auto& fileTypeText = fileType->get_ref<const std::string&>();
    // The request is stored before the folder is listed, so when listing fails the widget shows
    // the new directory and file type but keeps its earlier items.
    json& target = widget["populate"];
    target["directory"] = directoryText;
    target["fileType"] = fileTypeText;

    // The folder's files may change with nothing the parse read: the list is no parse to hand
    // to another instance.
    detail::noteUnrepeatable();
    std::vector<std::string> paths;
    try
    {
        // The file type is sanitised for the listing alone; the widget keeps it as written.
        paths = File::getFilesOfType(directoryText, Utils::sanitisePath(fileTypeText));
    }
    catch (const std::exception& e)
    {
        LogInfo() << "\"populate\" cannot list \"" << directoryText << "\" for \"" << fileTypeText
                  << "\": " << e.what();
        return;
    }
    // Items from a folder are paths, so the channel is switched to carry text.
    widget["channelType"] = "string";
    widget["items"] = joinWithCommas(paths);
}

// An object updates the members it names, so one with just "on" leaves "off" alone. A string
// replaces the text, or sets both states of a button. Any other kind of value is ignored.
void applyText(json& widget, const json& text)
{
    if (text.is_object())
    {
        for (const auto& [name, value] : text.items())
            widget["text"][name] = escapeJSON(value.get<std::string>());
        return;
    }
    if (!text.is_string())
        return;
    std::string escaped = escapeJSON(text.get_ref<const std::string&>());
    const auto& type = widget.at("type").get_ref<const std::string&>();
    // Matches any type with "button" in its name, whatever the case. For such a widget the text
    // "Go" becomes "on": "Go" and "off": "Go".
    if (Utils::toLower(type).find("button") != std::string::npos)
    {
        json& target = widget["text"];
        target["on"] = escaped;
        target["off"] = std::move(escaped);
    }
    else
        widget["text"] = std::move(escaped);
}

// An object is handed on for its separate colours; any other value becomes one colour for the
// whole widget.
void applyColour(json& widget, const json& colour)
{
    if (colour.is_object())
        parseColourProperties(colour, widget["colour"]);
    else
        widget["colour"] = parseColorValue(colour);
}

// Chooses the rule by key. A key not listed replaces the widget's value whole, nested members
// included; the listed ones mostly pass over a value of the wrong kind and keep what the widget
// had.
void applyKey(json& widget, const std::string& key, const json& value)
{
    if (key == "range" || key == "size" || key == "bounds")
    {
        if (value.is_object())
            mergeOneLevel(widget, key, value);
    }
    else if (key == "sampleRange")
        applySampleRange(widget, value);
    else if (key == "populate")
        applyPopulate(widget, value);
    else if (key == "items")
        applyItems(widget, value);
    else if (key == "samples")
        applySamples(widget, value);
    else if (key == "colour")
        applyColour(widget, value);
    else if (key == "file")
    {
        if (value.is_string())
            widget["file"] = Utils::sanitisePath(value.get_ref<const std::string&>());
    }
    else if (key == "text")
        applyText(widget, value);
    else
        widget[key] = value;
}

// Throws when the widget has no text "type", before anything is changed; updateJson logs that.
void merge(json& widget, const json& incoming, size_t index)
{
    const auto& type = widget.at("type").get_ref<const std::string&>();
    if (type != "form")
    {
        auto channel = widget.find("channel");
        // An empty channel gets a name from type and index, such as "slider3" for a slider at
        // index 3; an absent one stays absent. This happens before the incoming keys are applied,
        // so a channel given there replaces the generated name.
        if (channel != widget.end() && channel->is_string() &&
            channel->get_ref<const std::string&>().empty())
            *channel = type + std::to_string(index);
    }
    if (!incoming.is_object())
        return;
    // nlohmann::json walks an object in sorted key order, whatever the order in the source, and
    // some rules depend on it. "items" comes before "max" and "min", so explicit limits override
    // the computed ones; "populate" comes later and replaces the items. "text" comes before
    // "type", so the button test sees the type the widget already had.
    for (auto it = incoming.begin(); it != incoming.end(); ++it)
        applyKey(widget, it.key(), it.value());
}
} // namespace

// A failure does not undo the merge: keys applied before the exception stay, and the rest are
// skipped.
void updateJson(nlohmann::json& widget, const nlohmann::json& incoming, size_t index)
{
    try
    {
        // Copying a value recurses per level; one nested without bound would end the process.
        if (valueNestsTooDeep(incoming))
        {
            LogInfo() << "Widget update nests deeper than " << kMaxJsonDepth << " levels; refused";
            return;
        }
        // Compares addresses, so equal but separate objects do not pay for the copy.
        if (&widget == &incoming)
        {
            // The rules write into widget while reading incoming; give them separate objects.
            const nlohmann::json copy = incoming;
            merge(widget, copy, index);
        }
        else
            merge(widget, incoming, index);
    }
    catch (const nlohmann::json::exception& e)
    {
        LogInfo() << "JSON exception: " << e.what();
    }
    catch (const std::exception& e)
    {
        LogInfo() << "Widget update failed: " << e.what();
    }
}

// Drops each double quote wherever it stands, not just an enclosing pair: say "hi" becomes say hi.
std::string removeQuotes(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != '"')
            result += c;
    return result;
}

// Not repeatable: a second pass escapes the backslashes of the first, so text should go through
// once. The result has no surrounding quotes.
std::string escapeJSON(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '\b':
            result += "\\b";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\r':
            result += "\\r";
            break;
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        // Everything else passes unchanged, including UTF-8 bytes and control characters without a
        // short escape.
        default:
            result += c;
        }
    }
    return result;
}

} // namespace zorvane::Parser
