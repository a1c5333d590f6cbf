#pragma once
// A request from a setter opcode (audio thread) to the idle pump (main thread).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct ZorvaneOpcodeData
{
    enum Type : int32_t
    {
        value = 0,
        identifier = 1
    };

    nlohmann::json json;
    std::string channel;
    std::string identifier;
    Type type = value;
};
