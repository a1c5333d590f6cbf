// The plug-in's identity from the CSD alone: its stem names it and the form's "pluginId" ends
// its class ID.
#include "ProcessorIdentity.h"
#include "ZorvaneJsonDepth.h"

#include "ZorvaneUtils.h"

namespace
{
// Stands in when the section is absent, nests too deep, does not parse, or has no form with a text
// "pluginId".
constexpr const char* kDefaultPluginId = "#x2B";

// The form's "pluginId" in the parsed section; a value that is not a string counts as absent.
std::string readPluginId(const nlohmann::json& json)
{
    std::string pluginId = kDefaultPluginId;
    // A JSON exception during the walk is dropped and pluginId keeps the value it had by then, so
    // the caller gets an ID either way.
    try
    {
        zorvane::Utils::forEachTopLevel(json,
                                        [&](const nlohmann::json& element)
                                        {
                                            if (!zorvane::Utils::isFormWidget(element))
                                                return false;
                                            auto it = element.find("pluginId");
                                            if (it != element.end() && it->is_string())
                                                pluginId = it->get<std::string>();
                                            return true;
                                        });
    }
    catch (const nlohmann::json::exception&)
    {
    }
    return pluginId;
}

// The same from the section's text, for callers without a parse.
std::string readPluginId()
{
    const std::string section = zorvane::File::getZorvaneSection("");
    // The depth is checked on the raw text, before parsing builds a value nested that deep.
    if (zorvane::jsonNestsTooDeep(section))
        return kDefaultPluginId;
    // With exceptions turned off, text that is no JSON yields a discarded value, which the next
    // line turns into the default.
    const auto json = nlohmann::json::parse(section, nullptr, false);
    return json.is_discarded() ? kDefaultPluginId : readPluginId(json);
}

// The first three words are constant; changing one would give existing products a new class ID,
// and hosts find a plug-in by that ID.
ProcessorIdentity identityWith(std::string pluginId)
{
    ProcessorIdentity identity;
    identity.name = zorvane::File::getCsdWithoutExtension();
    identity.uid = {0xF2AEE70D, 0x00DE4F4E, 0x5A6F7276, packPluginId(pluginId)};
    return identity;
}
} // namespace

// "Ab12" packs to 0x41623132. A shorter ID leaves the low bytes zero, so "Ab" gives 0x41620000,
// and characters after the fourth have no effect.
uint32_t packPluginId(const std::string& pluginId)
{
    uint32_t packed = 0;
    // The step through unsigned char matters where char is signed: a byte such as 0xE9 would
    // otherwise widen to 0xFFFFFFE9 and overwrite the characters above it.
    for (size_t i = 0; i < 4 && i < pluginId.size(); ++i)
        packed |= static_cast<uint32_t>(static_cast<unsigned char>(pluginId[i])) << (24 - 8 * i);
    return packed;
}

ProcessorIdentity getProcessorUID()
{
    return identityWith(readPluginId());
}

ProcessorIdentity getProcessorUID(const std::optional<nlohmann::json>& section)
{
    return identityWith(section ? readPluginId(*section) : kDefaultPluginId);
}

// Shifting rather than copying memory keeps the order the same on any processor: the word
// 0xF2AEE70D gives F2, AE, E7, 0D.
std::array<uint8_t, 16> ProcessorIdentity::uidBytes() const
{
    std::array<uint8_t, 16> bytes{};
    for (size_t word = 0; word < 4; ++word)
        for (size_t byte = 0; byte < 4; ++byte)
            bytes[word * 4 + byte] = static_cast<uint8_t>(uid[word] >> (24 - 8 * byte));
    return bytes;
}
