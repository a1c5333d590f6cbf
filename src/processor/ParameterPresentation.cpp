/*
 * Reads a widget's JSON keys and turns them into the flags, unit, title, value names and decimals
 * of its host parameter. Optional keys that are missing or of the wrong type fall back quietly
 * instead of throwing.
 */
#include "ParameterPresentation.h"

#include <algorithm>
#include <vector>

namespace zorvane
{

namespace
{
using nlohmann::json;

std::string textMember(const json& widget, const char* key)
{
    const auto member = widget.find(key);
    return member != widget.end() && member->is_string() ? member->get<std::string>() : "";
}

// A button's "text" names its two states; its "off" text is the caption it starts with.
std::string captionText(const json& widget)
{
    const auto text = widget.find("text");
    if (text != widget.end() && text->is_object())
        return textMember(*text, "off");
    return textMember(widget, "text");
}

// "items" is the reader's ", "-joined text; an array as written in a CSD is taken too.
std::vector<std::string> itemTexts(const json& widget)
{
    std::vector<std::string> texts;
    const auto items = widget.find("items");
    if (items == widget.end())
        return texts;
    if (items->is_array())
    {
        for (const auto& item : *items)
            texts.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        return texts;
    }
    if (!items->is_string() || items->get_ref<const std::string&>().empty())
        return texts;
    const std::string& joined = items->get_ref<const std::string&>();
    size_t start = 0;
    for (;;)
    {
        // For "Sine, Saw" the separator is at 4, giving "Sine", and the next search starts at 6.
        // There no separator is found, and substr cuts the oversized length to the end, giving
        // "Saw". A comma without a space after it does not split.
        const size_t comma = joined.find(", ", start);
        texts.push_back(joined.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 2;
    }
    return texts;
}
} // namespace

int parameterFlags(const json& widget)
{
    const auto bypass = widget.find("bypass");
    // A JSON boolean is not a number, so "bypass": true does not count; 1 and 1.0 do.
    const bool isBypass =
        bypass != widget.end() && bypass->is_number() && bypass->get<double>() == 1.0;
    return isBypass ? iplug::IParam::kFlagBypass : iplug::IParam::kFlagsNone;
}

std::string parameterUnit(const json& widget)
{
    return textMember(widget, "unit");
}

void presentParameter(iplug::IParam& param, const json& widget)
{
    std::string title = textMember(widget, "caption");
    if (title.empty())
        title = captionText(widget);
    param.SetTitle(title.c_str());

    const std::string type = textMember(widget, "type");
    // These types never reach the items branch. The step count must already be set, since the two
    // texts fit only a parameter with one step, that is two values.
    if (type == "checkbox" || type == "button")
    {
        if (param.GetStepCount() == 1)
            param.SetDisplayTexts({"Off", "On"});
    }
    else if (auto items = itemTexts(widget); !items.empty())
    {
        param.SetDisplayTexts(std::move(items));
    }

    // The cast drops a fraction, so 2.7 gives 2 decimals; a negative number leaves the parameter's
    // own choice in place.
    const auto decimals = widget.find("valueDecimals");
    if (decimals != widget.end() && decimals->is_number() && decimals->get<double>() >= 0)
        // The parameter shows at most nine; a huge number must not overflow the conversion.
        param.SetDisplayDecimals(static_cast<int>(std::min(decimals->get<double>(), 9.0)));
}

} // namespace zorvane
