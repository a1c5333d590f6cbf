#pragma once
// A request from a setter opcode (audio thread) to the idle pump (main thread).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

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
};
