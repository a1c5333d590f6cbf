#pragma once
// A request from a setter opcode (audio thread) to the idle pump (main thread).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ZorvaneJsonPath.h"

struct ZorvaneOpcodeData
{
    // Scoped: the enumerator identifier would otherwise clash with the member of that name.
    enum class Type : int32_t
    {
        value = 0,
        identifier = 1
    };

    nlohmann::json json;
    std::string channel;
    std::string identifier;
    Type type = Type::value;
    // Set by a setter with a plain identifier: json holds the value alone, which belongs at the
    // identifier's "."-separated path. The audio thread leaves building the nested objects to
    // the main side (expand), so the record allocates little more than the value.
    bool valueAtPath = false;

    // Main side: makes json the property object the request sets.
    void expand()
    {
        if (!valueAtPath)
            return;
        nlohmann::json properties(nlohmann::json::value_t::object);
        zorvane::JsonPath::setJsonValue(properties, identifier, std::move(json));
        json = std::move(properties);
        valueAtPath = false;
    }
};
