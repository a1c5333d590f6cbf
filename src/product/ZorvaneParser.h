#pragma once
// The widget list reader and the rules every change of a widget goes through.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane
{

namespace Parser
{
std::vector<nlohmann::json> parseCsdForWidgets(const std::string& csdPath);
// The same for the CSD's text as read from csdPath (nothing: it could not be, for whyNot).
// When sectionJson is given, it receives the interface section parsed as JSON, for the
// configuration, nothing when it does not parse (sectionFault says why, or standard error when
// not given): a section that is the widget list is parsed once for both.
std::vector<nlohmann::json> parseCsdText(const std::string& csdPath,
                                         const std::optional<std::string>& text,
                                         const std::string& whyNot,
                                         std::optional<nlohmann::json>* sectionJson = nullptr,
                                         std::string* sectionFault = nullptr);
void parseJsonFile(const std::string& path, std::vector<nlohmann::json>& widgets);
// Where a text starts in its file, counted from 1.
struct TextPosition
{
    int line = 1;
    int column = 1;
};
// Parse errors are logged at the file's line and column: the text starts at start.
void parseContent(const std::string& text, std::vector<nlohmann::json>& widgets,
                  TextPosition start = {});

// Merges incoming onto widget by the per-key rules; never throws (errors are logged).
void updateJson(nlohmann::json& widget, const nlohmann::json& incoming, size_t index);

std::string removeQuotes(const std::string& text);
std::string escapeJSON(const std::string& text);

// Colours.
void parseColourProperties(const nlohmann::json& colours, nlohmann::json& destination);
std::string parseColorValue(const nlohmann::json& value);
void parseStroke(const nlohmann::json& stroke, nlohmann::json& destination);
std::string validateHexString(const std::string& text);
std::string rgbToHex(const std::vector<double>& components);
} // namespace Parser

namespace Colours
{
std::string getColour(std::string name);
} // namespace Colours

} // namespace zorvane
