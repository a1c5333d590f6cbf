#pragma once
// What the plug-in is, derived from the CSD without an engine: name, class ID and the
// framework configuration record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "IPlugConfig.h"

namespace zorvane
{
struct ParsedProduct;
}

struct ProcessorIdentity
{
    std::string name;
    std::array<uint32_t, 4> uid{};
    // The class ID's 16 bytes: the four words in order, most significant byte first.
    std::array<uint8_t, 16> uidBytes() const;
};

// Packs the first four characters of a plug-in ID into one word, first character highest.
uint32_t packPluginId(const std::string& pluginId);
ProcessorIdentity getProcessorUID();
// The same from the Zorvane section parsed already (nullopt: it could not be).
ProcessorIdentity getProcessorUID(const std::optional<nlohmann::json>& section);
// The configuration record handed to the framework's constructor.
iplug::Config makeProcessorConfig();
// The same from the CSD's parse.
iplug::Config makeProcessorConfig(const zorvane::ParsedProduct& parsed);
