/*
 * Decides whether a product is listed as an instrument or an effect, and under which vendor. A
 * usable "category" in the form wins outright; without one, the CSD's MIDI options and the number
 * of audio inputs decide. The overloads with arguments work on data the caller has parsed, while
 * those without fetch the module's own CSD and pass it to them, so both ways follow the same
 * rules.
 */
#include "ProductCategory.h"

#include <algorithm>

#include "CsdOptions.h"
#include "IPlugVST3.h"
#include "Zorvane.h"
#include "ZorvaneUtils.h"
#include "utils/FileTextCache.h"

namespace zorvane
{

namespace
{
// Csound's MIDI input is opened by -M, -MDEVICE or --midi-device=DEVICE.
bool readsMidi(const std::string& csdText)
{
    // rfind with position 0 tests for a prefix: "-M" and "-M0" match, while "-m0" and
    // "-+rtmidi=null" do not.
    const auto words = readOptionWords(csdText);
    return std::any_of(words.begin(), words.end(),
                       [](const OptionWord& word) {
                           return word.text.rfind("-M", 0) == 0 ||
                                  word.text.rfind("--midi-device=", 0) == 0;
                       });
}

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sub-categories a host can show: printable text without line breaks, at most 127 bytes.
bool usableSubCategories(const std::string& text)
{
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; the limit counts bytes, not characters.
    return !text.empty() && text.size() < 128 &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}
} // namespace

ProductCategory getProductCategory(const std::optional<nlohmann::json>& section,
                                   const std::string& csdText, int inputs)
{
    ProductCategory category;
    // A missing section and a form without the property both end as nullopt and lead to the MIDI
    // rule below.
    const auto chosen =
        section ? Utils::findPropertyInForm<std::string>(*section, "category") : std::nullopt;
    if (chosen && usableSubCategories(*chosen))
    {
        // Only this copy is lowered for comparing; the sub-categories keep the author's spelling.
        // "Instrument|Drum" gives an instrument and "Fx|Delay" an effect.
        const std::string word = lowered(*chosen);
        if (word == "instrument")
            category = {true, "Instrument|Synth", "the form's \"category\" says so"};
        else if (word == "effect")
            category = {false, "Fx", "the form's \"category\" says so"};
        else
            // Written as the sub-categories themselves, such as "Fx|Delay".
            category = {word.rfind("instrument", 0) == 0, *chosen,
                        "the form's \"category\" names it"};
        return category;
    }
    const bool midi = readsMidi(csdText);
    if (midi && inputs == 0)
        return {true, "Instrument|Synth", "it reads MIDI and takes no audio input"};
    // The defaults of ProductCategory already describe an effect, so only the reason is filled in.
    // A CSD with -M0 and 2 inputs ends here, as an effect.
    category.reason = midi ? "it takes audio input" : "it reads no MIDI (no -M in <CsOptions>)";
    return category;
}

ProductCategory getProductCategory()
{
    const std::string csd = File::getCsdFileAndPath();
    // A CSD that cannot be read counts as empty text.
    const std::string text = detail::readFileTextCached(csd).value_or("");
    int inputs = 2;
    int outputs = 2;
    const auto section = File::parseZorvaneSection("");
    iplug::ParseChannelIOStr(Engine::getIOChannalConfig("", section), inputs, outputs);
    return getProductCategory(section, text, inputs);
}

std::string getProductVendor(const std::optional<nlohmann::json>& section)
{
    const auto author =
        section ? Utils::findPropertyInForm<std::string>(*section, "author") : std::nullopt;
    // The vendor has to pass the same check as the sub-categories, so an author of 128 bytes or
    // more, or one with a line break, gives way to the default.
    if (author && usableSubCategories(*author))
        return *author;
    return kDefaultVendor;
}

std::string getProductVendor()
{
    return getProductVendor(File::parseZorvaneSection(""));
}

} // namespace zorvane
