// Opcode identifiers into the JSON path code: parsing, dotted writes and reads.
#include "FuzzProduct.h"
#include "ZorvaneJsonPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = zorvane_fuzz::asText(data, size);
    const size_t split = text.find('\n');
    const std::string_view identifier = std::string_view(text).substr(0, split);
    const std::string_view rest =
        split == std::string::npos ? std::string_view() : std::string_view(text).substr(split + 1);

    nlohmann::json widget = zorvane::JsonPath::parseAndFormatJson(rest);
    zorvane::JsonPath::hasNestedBrackets(identifier);
    zorvane::JsonPath::split(identifier, '.');
    zorvane::JsonPath::getJsonValue(widget, identifier);
    zorvane::JsonPath::channelMatches(widget, identifier, true);
    zorvane::JsonPath::setJsonValue(widget, identifier, 1.5);
    if (zorvane::JsonPath::getJsonValue(widget, identifier) == nullptr && !identifier.empty() &&
        identifier.find('.') == std::string_view::npos)
        __builtin_trap(); // a plain member just written must be found
    return 0;
}
