// Colour values normalised to the hexadecimal text the editor page wants.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "ZorvaneParser.h"

namespace zorvane::Parser
{

namespace
{
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Truncated toward zero; values beyond 32 bits saturate and NaN reads as 0.
int32_t toComponent(double value)
{
    // NaN needs its own test because it fails both range comparisons below and would reach the
    // cast.
    if (std::isnan(value))
        return 0;
    double truncated = std::trunc(value);
    // Converting a double outside the target's range is undefined behaviour, so both limits are
    // tested before the cast.
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}
} // namespace

// Walks the object recursively, writing into destination by key; keys absent from colours keep
// what destination already holds. A null destination becomes an object at the first write.
void parseColourProperties(const nlohmann::json& colours, nlohmann::json& destination)
{
    for (auto it = colours.begin(); it != colours.end(); ++it)
    {
        const std::string& name = it.key();
        const nlohmann::json& value = it.value();
        // Tested before the object cases, so a fill or background given as an object is not
        // descended into: it becomes "#000000".
        if (name == "fill" || name == "background")
            destination[name] = parseColorValue(value);
        else if (name == "stroke" && value.is_object())
            parseStroke(value, destination[name]);
        else if (value.is_object() && name != "stroke")
            parseColourProperties(value, destination[name]);
        else
            destination[name] = parseColorValue(value);
    }
}

// Copies only what is present: a missing colour, or a width that is not a number, leaves
// destination's own entry in place.
void parseStroke(const nlohmann::json& stroke, nlohmann::json& destination)
{
    auto colour = stroke.find("colour");
    if (colour != stroke.end())
        destination["colour"] = parseColorValue(*colour);
    auto width = stroke.find("width");
    if (width != stroke.end() && width->is_number())
        destination["width"] = *width;
}

std::string parseColorValue(const nlohmann::json& value)
{
    if (value.is_string())
        return validateHexString(value.get_ref<const std::string&>());
    if (value.is_array() && value.size() > 2)
    {
        std::vector<double> components;
        components.reserve(value.size());
        // A fourth element is read here but left out of the hex text; an element that is not a
        // number makes get throw.
        for (const auto& element : value)
            components.push_back(element.get<double>());
        return rgbToHex(components);
    }
    return "#000000";
}

std::string validateHexString(const std::string& text)
{
    // "#1a2B3c" passes and keeps its case; "#fff" has the wrong length and goes to
    // Colours::getColour.
    bool hex = (text.size() == 7 || text.size() == 9) && text[0] == '#';
    for (size_t i = 1; hex && i < text.size(); ++i)
        hex = isHexDigit(text[i]);
    return hex ? text : Colours::getColour(text);
}

// {255, 128.9, 0} gives "#ff8000": 128.9 truncates to 128, and the zero is padded to two digits.
std::string rgbToHex(const std::vector<double>& components)
{
    if (components.size() < 3)
        return "#000000";
    std::string text = "#";
    for (size_t i = 0; i < 3; ++i)
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02x",
                      static_cast<uint32_t>(toComponent(components[i])));
        text += digits;
    }
    return text;
}

} // namespace zorvane::Parser
