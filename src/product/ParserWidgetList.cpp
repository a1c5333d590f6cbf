// Builds the widget list from the interface section, an included JSON file or the companion
// JSON file beside the CSD.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <unordered_map>

#include "ParseInputs.h"
#include "ParserPatterns.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/FileTextCache.h"
#include "utils/TextExcerpt.h"
#include "utils/WholeFile.h"

namespace zorvane::Parser
{

namespace
{
std::string resolveInclude(const std::string& csdPath, std::string_view include)
{
    std::filesystem::path path(include);
    if (path.has_root_directory())
        return path.string();
    return (std::filesystem::path(csdPath).parent_path() / path).string();
}

// The CSD path with its file name's extension (from its last ".") replaced by ".json". A dot in
// a directory name is not an extension: "a.b/csd" gives "a.b/csd.json", not "a.json".
std::string companionJsonPath(const std::string& csdPath)
{
    size_t dot = csdPath.rfind('.');
    size_t slash = csdPath.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return csdPath + ".json";
    return csdPath.substr(0, dot) + ".json";
}

// Every entry names its type; one that does not cannot find a descriptor.
const std::string* entryType(const nlohmann::json& entry)
{
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string())
        return nullptr;
    return &type->get_ref<const std::string&>();
}
// The parser's "line L, column C" counts from the JSON text's start; the file's own numbers
// are what an author can look up (and what zorvane check says).
std::string inFilePosition(const std::string& message, TextPosition start)
{
    static const std::regex position(R"(line (\d+), column (\d+))");
    std::smatch match;
    if ((start.line == 1 && start.column == 1) || !std::regex_search(message, match, position))
        return message;
    const int line = std::stoi(match[1].str());
    const int column = std::stoi(match[2].str());
    const int fileLine = line + start.line - 1;
    const int fileColumn = line == 1 ? column + start.column - 1 : column;
    return match.prefix().str() + "line " + std::to_string(fileLine) + ", column " +
           std::to_string(fileColumn) + match.suffix().str();
}

// Where the section starts in the CSD, so that a parse error names the CSD's own line.
TextPosition sectionStart(const std::string& text, const std::string& section)
{
    const size_t tag = text.find("<Zorvane>");
    const size_t at = text.find(section, tag == std::string::npos ? 0 : tag);
    TextPosition start;
    if (at != std::string::npos)
    {
        start.line = 1 + static_cast<int>(
                             std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
        start.column =
            static_cast<int>(at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1)) +
            1;
    }
    return start;
}

// The entries of a widget list's JSON text; nothing, with a record, when it is not JSON.
std::optional<nlohmann::json> parseEntries(const std::string& text, TextPosition start)
{
    if (jsonNestsTooDeep(text))
    {
        LogInfo() << "JSON refused: it nests deeper than " << kMaxJsonDepth << " levels";
        return std::nullopt;
    }
    try
    {
        return nlohmann::json::parse(text, nullptr, true, false);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        LogInfo() << "JSON parse error: " << inFilePosition(e.what(), start)
                  << " near: " << excerpt(text, e.byte);
    }
    catch (const nlohmann::json::exception& e)
    {
        LogInfo() << "JSON parse error: " << inFilePosition(e.what(), start);
    }
    return std::nullopt;
}

// The widgets of the entries, each its type's descriptor with the entry merged in.
void addWidgets(const nlohmann::json& entries, std::vector<nlohmann::json>& widgets)
{
    if (!entries.is_array())
        return;
    widgets.reserve(widgets.size() + entries.size());
    // Each type's descriptor is read once per list: a broken one used by many widgets gives
    // one record, not one per widget.
    std::unordered_map<std::string, nlohmann::json> descriptors;
    size_t position = 0;
    for (const auto& entry : entries)
    {
        ++position;
        if (!entry.is_object())
            continue;
        const std::string* type = entryType(entry);
        if (!type)
        {
            LogInfo() << "Widget entry " << position << " has no \"type\" text; passed over";
            continue;
        }
        auto known = descriptors.find(*type);
        if (known == descriptors.end())
            known = descriptors.emplace(*type, WidgetDescriptors::get(*type)).first;
        if (known->second.is_null())
        {
            detail::noteUnrepeatable();
            continue;
        }
        nlohmann::json widget = known->second;
        updateJson(widget, entry, widgets.size());
        widgets.push_back(std::move(widget));
    }
}
} // namespace

std::vector<nlohmann::json> parseCsdForWidgets(const std::string& csdPath)
{
    std::string whyNot;
    const auto text = detail::readFileTextCached(csdPath, &whyNot);
    return parseCsdText(csdPath, text, whyNot);
}

std::vector<nlohmann::json> parseCsdText(const std::string& csdPath,
                                         const std::optional<std::string>& text,
                                         const std::string& whyNot,
                                         std::optional<nlohmann::json>* sectionJson,
                                         std::string* sectionFault)
{
    std::vector<nlohmann::json> widgets;
    const auto section = text ? File::findZorvaneSection(*text) : std::nullopt;
    // The configuration's view of the section: parsed here, or where the list is not the
    // section, on its own.
    const auto parseSection = [&](const std::string& sectionText)
    {
        if (sectionJson != nullptr)
            *sectionJson = File::parseSectionText(sectionText, sectionFault);
    };
    if (!text)
    {
        std::error_code absent;
        if (std::filesystem::symlink_status(csdPath, absent).type() !=
            std::filesystem::file_type::not_found)
            LogInfo() << "Error opening CSD file: " << csdPath << " (" << whyNot << ")";
        else
            LogInfo() << "Error opening CSD file: " << csdPath;
        parseSection("");
        return widgets;
    }
    if (!section)
    {
        LogInfo() << "No <Zorvane> section found in the file: " << csdPath;
        parseSection("");
        return widgets;
    }
    if (containsFormType(*section))
    {
        auto entries = parseEntries(*section, sectionStart(*text, *section));
        if (entries)
            addWidgets(*entries, widgets);
        // Both parse the text alike: the section need not be parsed again, unless it did not
        // parse, for the configuration's own message.
        if (entries && sectionJson != nullptr)
            *sectionJson = std::move(entries);
        else
            parseSection(*section);
    }
    else
    {
        parseSection(*section);
        if (auto include = findJsonInclude(*section))
            parseJsonFile(resolveInclude(csdPath, *include), widgets);
        else
            parseJsonFile(companionJsonPath(csdPath), widgets);
    }
    return widgets;
}

void parseJsonFile(const std::string& path, std::vector<nlohmann::json>& widgets)
{
    std::string whyNot;
    auto text = detail::readWholeFile(path, &whyNot);
    if (!text)
    {
        detail::noteUnrepeatable();
        ZORVANE_LOG_VERBOSE() << "Error opening JSON file:" << path << " (" << whyNot << ")";
        return;
    }
    detail::noteFileRead(path, *text);
    parseContent(*text, widgets);
}

void parseContent(const std::string& text, std::vector<nlohmann::json>& widgets, TextPosition start)
{
    if (const auto entries = parseEntries(text, start))
        addWidgets(*entries, widgets);
}

} // namespace zorvane::Parser
