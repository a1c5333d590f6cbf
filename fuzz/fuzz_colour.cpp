// Colour values: names, hex texts, component arrays and colour objects.
#include "FuzzProduct.h"
#include "ZorvaneParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = zorvane_fuzz::asText(data, size);
    zorvane::Parser::validateHexString(text);
    zorvane::Colours::getColour(text);
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false, false);
    if (value.is_discarded())
        return 0;
    try
    {
        zorvane::Parser::parseColorValue(value);
        nlohmann::json destination;
        if (value.is_object())
            zorvane::Parser::parseColourProperties(value, destination);
        zorvane::Parser::parseStroke(value, destination);
    }
    catch (const nlohmann::json::exception&)
    {
        // a component that is not a number: the property rules record it and go on
    }
    return 0;
}
