/*
 * Turns the identifier text given to the widget opcodes into JSON and walks dotted paths through
 * widget objects. Reading, writing and splitting all build on forEachPiece, so they agree on where
 * a path divides: "a..b" has an empty middle piece, and "a.b." ends at "b". Lookups return
 * pointers into the caller's JSON, which are valid only while that JSON stays alive and unchanged.
 * Writing creates the objects a path needs, whereas reading stops at the first piece it cannot
 * find.
 */
#include "ZorvaneJsonPath.h"

#include <algorithm>

#include "ZorvaneJsonDepth.h"

namespace zorvane::JsonPath
{

namespace
{

// These four are the whitespace characters of the JSON grammar. std::isspace would also accept a
// vertical tab or form feed, which a strict parse rejects.
bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An object whose only member is the first "."-separated piece of text, holding null.
nlohmann::json firstPieceObject(std::string_view text)
{
    // Returning false stops the walk after one piece, so "bounds.left" gives {"bounds": null}. A
    // leading dot leaves the name empty.
    std::string_view first;
    forEachPiece(text, '.',
                 [&](std::string_view piece)
                 {
                     first = piece;
                     return false;
                 });
    nlohmann::json result(nlohmann::json::value_t::object);
    result.get_ref<nlohmann::json::object_t&>().emplace(std::string(first), nullptr);
    return result;
}

} // namespace

bool isPlainPath(std::string_view text)
{
    // all_of is true for an empty range, so empty text is not a plain path and ends up as {}.
    return text.find('"') == std::string_view::npos &&
           !std::all_of(text.begin(), text.end(), isJsonWhitespace);
}

nlohmann::json parseAndFormatJson(std::string_view text)
{
    // A JSON object's members start with a quoted name, so text without a quote is either
    // nothing but whitespace ("{}") or no JSON at all: the usual plain identifier is answered
    // without a parse that would fail.
    if (isPlainPath(text))
        return firstPieceObject(text);
    if (text.find('"') == std::string_view::npos)
        return nlohmann::json::object();
    // The braces turn a bare member list into a document: "min": 0, "max": 1 becomes {"min": 0,
    // "max": 1}.
    std::string wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '{';
    wrapped += text;
    wrapped += '}';
    // Text nested too deeply is taken as a plain identifier, like any other text that is not
    // JSON.
    if (!jsonNestsTooDeep(wrapped))
    {
        // The third argument turns exceptions off, so a syntax error comes back as a discarded
        // value; the fourth keeps comments illegal.
        auto parsed = nlohmann::json::parse(wrapped, nullptr, false, false);
        if (!parsed.is_discarded())
            return parsed;
    }
    return firstPieceObject(text);
}

std::vector<std::string> split(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    forEachPiece(text, delimiter,
                 [&](std::string_view piece)
                 {
                     // Each piece is copied, so the result does not depend on the lifetime of
                     // text.
                     pieces.emplace_back(piece);
                     return true;
                 });
    return pieces;
}

void setJsonValue(nlohmann::json& object, std::string_view path, nlohmann::json value)
{
    // An empty path names no member, and back() below must not be called on an empty view.
    if (path.empty())
        return;
    // The pieces split() makes: one trailing delimiter ends the last piece, not a new one.
    if (path.back() == '.')
        path.remove_suffix(1);
    // The last piece takes the value; every piece before it names an object on the way.
    const size_t lastDot = path.rfind('.');
    const std::string_view last =
        lastDot == std::string_view::npos ? path : path.substr(lastDot + 1);
    nlohmann::json* current = &object;
    // The dot itself is included because forEachPiece drops an empty piece at the end. For ".a"
    // the prefix "." yields one empty piece, where an empty prefix would yield none and the value
    // would land one level too high.
    if (lastDot != std::string_view::npos)
        forEachPiece(
            path.substr(0, lastDot + 1), '.',
            [&](std::string_view piece)
            {
                // Writing 1 to "a.b" in {"a": 5} discards the 5 and gives {"a": {"b": 1}}.
                if (!current->is_object())
                    *current = nlohmann::json::object();
                auto& members = current->get_ref<nlohmann::json::object_t&>();
                auto found = members.find(piece);
                if (found == members.end())
                    found = members.emplace(std::string(piece), nlohmann::json::object()).first;
                current = &found->second;
                return true;
            });
    if (!current->is_object())
        *current = nlohmann::json::object();
    auto& members = current->get_ref<nlohmann::json::object_t&>();
    auto found = members.find(last);
    if (found != members.end())
        found->second = std::move(value);
    else
        members.emplace(std::string(last), std::move(value));
}

const nlohmann::json* getJsonValue(const nlohmann::json& widget, std::string_view identifier)
{
    if (!widget.is_object())
        return nullptr;
    // An empty identifier also goes this way and looks for a member with an empty name. The walk
    // below would take no step for it and return the widget itself.
    if (identifier.find('.') == std::string_view::npos)
    {
        auto found = widget.find(identifier);
        return found == widget.end() ? nullptr : &*found;
    }
    const nlohmann::json* current = &widget;
    // A walk that stops early gives nullptr, not the member reached so far. A member that exists
    // and holds null gives a pointer to that null, so callers must check the type as well.
    const bool complete = forEachPiece(identifier, '.',
                                       [&](std::string_view piece)
                                       {
                                           if (!current->is_object())
                                               return false;
                                           auto found = current->find(piece);
                                           if (found == current->end())
                                               return false;
                                           current = &*found;
                                           return true;
                                       });
    return complete ? current : nullptr;
}

bool hasNestedBrackets(std::string_view identifier)
{
    const size_t open = identifier.find('(');
    if (open == std::string_view::npos)
        return false;
    // For ")(" the last closing bracket comes before the opening one, and the length computed
    // below would wrap around.
    const size_t close = identifier.rfind(')');
    if (close == std::string_view::npos || close < open)
        return false;
    const auto inside = identifier.substr(open + 1, close - open - 1);
    // This is a test for any further bracket, not for true nesting: "f(g(x))" is true, and so is
    // "a(b)c(d)", whose inside is "b)c(d".
    return inside.find_first_of("()") != std::string_view::npos;
}

bool channelMatches(const nlohmann::json& widget, std::string_view name, bool ignoreQuotes)
{
    if (!widget.is_object())
        return false;
    auto found = widget.find("channel");
    if (found == widget.end() || !found->is_string())
        return false;
    const auto& channel = found->get_ref<const std::string&>();
    if (!ignoreQuotes)
        return channel == name;
    size_t matched = 0;
    for (char c : channel)
    {
        if (c == '"')
            continue;
        // The length test comes first so that name is not read past its end. Quotes are skipped
        // only in the channel, so a name that contains one cannot match here.
        if (matched == name.size() || name[matched] != c)
            return false;
        ++matched;
    }
    // A channel that ran out early fails here: "gai" matches 3 of the 4 characters of "gain".
    return matched == name.size();
}

} // namespace zorvane::JsonPath
