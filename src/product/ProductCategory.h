#pragma once
// What kind of plug-in hosts list a product as, and whose it is: an instrument when it reads
// MIDI and takes no audio input, else an effect, unless the form's "category" says otherwise;
// the vendor is the form's "author" when it names one.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane
{

inline constexpr const char* kDefaultVendor = "ZorvaneAudio";

struct ProductCategory
{
    bool instrument = false;
    // The VST 3 sub-categories, such as "Fx" or "Instrument|Synth".
    std::string subCategories = "Fx";
    // Why, for the authoring tool: "it reads MIDI and takes no audio input".
    std::string reason;
};

// section: the parsed interface section (nullopt: none); csdText: the CSD, for its options;
// inputs: the audio inputs its channel configuration gives it.
ProductCategory getProductCategory(const std::optional<nlohmann::json>& section,
                                   const std::string& csdText, int inputs);
// The same for the module's own CSD.
ProductCategory getProductCategory();

// The form's "author" when it is a non-empty string, else kDefaultVendor.
std::string getProductVendor(const std::optional<nlohmann::json>& section);
std::string getProductVendor();

} // namespace zorvane
