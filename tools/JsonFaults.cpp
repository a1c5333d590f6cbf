/*
 * Turns a caught JSON exception into an offset and a plain message: syntax errors go to
 * describeParseError, and other faults are placed by searching the text for the token quoted in
 * the message.
 */
#include "JsonFaults.h"

#include <regex>
#include <string>

namespace zorvane_tool
{

ParseFailure describeJsonFault(const nlohmann::json::exception& error, std::string_view text)
{
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error))
        return describeParseError(*parse, text.size());
    ParseFailure failure;
    static const std::regex prefix(R"(^\[json\.exception\.[a-z_]+\.\d+\] ?)");
    failure.message = std::regex_replace(std::string(error.what()), prefix, "");
    // "number overflow parsing '1e999'": the number's first appearance is the place.
    const size_t open = failure.message.find('\'');
    const size_t close = failure.message.rfind('\'');
    // Without a non-empty quoted token the stripped message stands and the offset stays 0.
    if (open != std::string::npos && close > open + 1)
    {
        const std::string token = failure.message.substr(open + 1, close - open - 1);
        const size_t at = text.find(token);
        failure.offset = at == std::string_view::npos ? 0 : at;
        failure.message = "the number " + token + " is too large for a double";
    }
    return failure;
}

} // namespace zorvane_tool
