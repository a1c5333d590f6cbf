/*
 * Warns when a product's "pluginId" would make a host confuse it with another product.
 * checkPluginId() takes the ID from the form widget in the CSD text, looks at its presence, length
 * and bytes, then compares its first four bytes with those of the products installed below the
 * given home. The same two helpers, pluginIdOf() and packed(), serve the checked product and the
 * installed ones, so both sides of the comparison are formed alike. A CSD without a form in its
 * section yields no warnings.
 */
#include "IdentityCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ZorvaneInstall.h"
#include "ZorvaneUtils.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
// Given for a form whose "pluginId" is missing or not a text. Two products that leave it out
// therefore compare as equal in checkPluginId().
constexpr const char* kDefaultId = "#x2B";

int lineOf(const std::string& text, size_t offset)
{
    return 1 + static_cast<int>(
                   std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// The form's "pluginId" as the plug-in reads it: from the section's first form widget; empty
// optional when the section has no form (its widgets are in another file).
std::optional<std::string> pluginIdOf(const std::string& csdText)
{
    const auto section = zorvane::File::findZorvaneSection(csdText);
    if (!section)
        return std::nullopt;
    // Exceptions are turned off: invalid JSON gives a discarded value, which is not an array and
    // so ends as no ID. Comments in the JSON count as invalid.
    const json list = json::parse(*section, nullptr, false, false);
    if (!list.is_array())
        return std::nullopt;
    // Asking for the type as json instead of as a string keeps an entry whose type is a number or
    // an object from throwing; it just does not equal "form".
    for (const auto& element : list)
        if (element.is_object() && element.value("type", json()) == "form")
        {
            const auto id = element.find("pluginId");
            return id != element.end() && id->is_string() ? id->get<std::string>()
                                                          : std::string(kDefaultId);
        }
    return std::nullopt;
}

// The part of the text that reaches the class ID.
std::string packed(const std::string& id)
{
    // Counts bytes, not characters: "abcdef" becomes "abcd", while an ID of four bytes or fewer
    // stays whole.
    return id.substr(0, 4);
}
} // namespace

std::map<std::string, std::string> installedPluginIds(const std::string& home)
{
    std::map<std::string, std::string> ids;
    std::error_code error;
    const fs::path installed = fs::path(home) / "Library" / "ZorvaneAudio";
    // With the error_code a missing folder gives false and an empty map, so a machine with no
    // installed products is not an error.
    if (home.empty() || !fs::is_directory(installed, error))
        return ids;
    for (const auto& entry : fs::directory_iterator(installed, error))
    {
        // The folder's name is also the product's name and that of its CSD: a folder Foo is read
        // through Foo/Foo.csd. Entries without such a file are passed over.
        const std::string name = entry.path().filename().string();
        // Another product's CSD may be anything (a FIFO would hang the check): read only as
        // the plug-in reads it.
        const auto text = zorvane::detail::readWholeFile((entry.path() / (name + ".csd")).string());
        if (!text)
            continue;
        if (const auto id = pluginIdOf(*text))
            ids[name] = packed(*id);
    }
    return ids;
}

Problems checkPluginId(const ProductFiles& product, const std::string& csdText,
                       const std::string& home)
{
    const auto id = pluginIdOf(csdText);
    if (!id)
        return {};
    const std::string shown = product.display(product.csd);
    // The position comes from a search of the raw text, since the parsed JSON keeps none. Without
    // the key the warning points at the line of "form" instead.
    const size_t key = csdText.find("\"pluginId\"");
    const int line =
        key != std::string::npos ? lineOf(csdText, key) : lineOf(csdText, csdText.find("\"form\""));
    Problems problems;
    // At most one of these three is reported: a missing key comes before length, and length before
    // non-ASCII bytes. "abcdef" is thus warned of as too long, naming "abcd" as what counts.
    if (key == std::string::npos)
        problems.push_back({shown, line, 0,
                            "the form has no \"pluginId\": the product gets the default class ID, "
                            "which every product without one shares, and a host sees only one "
                            "of them",
                            true});
    else if (id->size() > 4)
        problems.push_back({shown, line, 0,
                            "\"pluginId\" \"" + *id + "\" is longer than four characters: only \"" +
                                packed(*id) + "\" reaches the class ID",
                            true});
    else if (std::any_of(id->begin(), id->end(),
                         [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
        problems.push_back({shown, line, 0,
                            "\"pluginId\" \"" + *id +
                                "\" is not ASCII: its bytes, not its characters, go into the "
                                "class ID",
                            true});

    // Another installed product with the same packed ID is the same plug-in to a host.
    std::vector<std::string> others;
    // The product's own name is left out, so checking a product that is already installed does not
    // report a clash with itself. Both IDs are cut to four bytes: "abcd1" and "abcd2" clash.
    for (const auto& [name, otherId] : installedPluginIds(home))
        if (name != product.name && otherId == packed(*id))
            others.push_back(name);
    if (!others.empty())
    {
        std::string names;
        for (const auto& name : others)
            names += (names.empty() ? "" : ", ") + name;
        problems.push_back({shown, line, 0,
                            "\"pluginId\" \"" + packed(*id) + "\" is also the installed " +
                                (others.size() == 1 ? "product " : "products ") + names +
                                "'s: a host takes them for one plug-in",
                            true});
    }
    return problems;
}

} // namespace zorvane_tool
