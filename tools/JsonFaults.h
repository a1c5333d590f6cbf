#pragma once
// Every way the JSON parser can refuse text, as an offset and a message: besides syntax
// errors it throws for numbers too large for a double ("1e999"), which carry no position.
#include <string_view>

#include <nlohmann/json.hpp>

#include "JsonSpans.h"

namespace zorvane_tool
{

ParseFailure describeJsonFault(const nlohmann::json::exception& error, std::string_view text);

} // namespace zorvane_tool
