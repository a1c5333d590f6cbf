#pragma once
// Identifier parsing and dotted-path access to widget JSON, shared by the widget opcodes.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::JsonPath
{

// "{" + text + "}" parsed as strict JSON when valid; otherwise an object whose only member is
// the first "."-separated piece of text, holding null. Never throws.
nlohmann::json parseAndFormatJson(std::string_view text);

// Text that parseAndFormatJson takes as a plain identifier, a "."-separated path: no JSON
// member list (no quote) and not whitespace alone.
bool isPlainPath(std::string_view text);

// Pieces between delimiters; empty inner and leading pieces kept, no trailing empty piece.
std::vector<std::string> split(std::string_view text, char delimiter);

// Calls f(piece) for each piece split() would produce, without allocating; stops when f
// returns false. Returns false when stopped.
template <class F> bool forEachPiece(std::string_view text, char delimiter, F&& f)
{
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos)
            return f(text.substr(start));
        if (!f(text.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// Stores value at the dotted path, creating objects on the way. A member on the way that is
// neither an object nor null is replaced by an object, so writing never throws a type error.
void setJsonValue(nlohmann::json& object, std::string_view path, nlohmann::json value);

// The member named by identifier, or by its dotted path when it contains "."; nullptr when
// there is none. Never allocates.
const nlohmann::json* getJsonValue(const nlohmann::json& widget, std::string_view identifier);

// True when the text between the first "(" and the last ")" holds another bracket.
bool hasNestedBrackets(std::string_view identifier);

// True when widget's "channel" string equals name; with ignoreQuotes, the channel's
// double-quote characters are skipped first. Never allocates.
bool channelMatches(const nlohmann::json& widget, std::string_view name, bool ignoreQuotes);

} // namespace zorvane::JsonPath
