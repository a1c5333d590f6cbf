#include "ZorvaneJsonPath.h"

#include "ZorvaneJsonDepth.h"

namespace zorvane::JsonPath
{

nlohmann::json parseAndFormatJson(std::string_view text)
{
    std::string wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '{';
    wrapped += text;
    wrapped += '}';
    // Text nested too deeply is taken as a plain identifier, like any other text that is not
    // JSON.
    if (!jsonNestsTooDeep(wrapped))
    {
        auto parsed = nlohmann::json::parse(wrapped, nullptr, false, false);
        if (!parsed.is_discarded())
            return parsed;
    }

    nlohmann::json result = nlohmann::json::object();
    std::string_view first;
    forEachPiece(text, '.',
                 [&](std::string_view piece)
                 {
                     first = piece;
                     return false;
                 });
    result[std::string(first)] = nullptr;
    return result;
}

std::vector<std::string> split(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    forEachPiece(text, delimiter,
                 [&](std::string_view piece)
                 {
                     pieces.emplace_back(piece);
                     return true;
                 });
    return pieces;
}

void setJsonValue(nlohmann::json& object, std::string_view path, nlohmann::json value)
{
    const auto pieces = split(path, '.');
    if (pieces.empty())
        return;
    nlohmann::json* current = &object;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (!current->is_object())
            *current = nlohmann::json::object();
        if (i + 1 == pieces.size())
        {
            (*current)[pieces[i]] = std::move(value);
            return;
        }
        auto found = current->find(pieces[i]);
        if (found == current->end())
            found = current->emplace(pieces[i], nlohmann::json::object()).first;
        current = &*found;
    }
}

const nlohmann::json* getJsonValue(const nlohmann::json& widget, std::string_view identifier)
{
    if (!widget.is_object())
        return nullptr;
    if (identifier.find('.') == std::string_view::npos)
    {
        auto found = widget.find(identifier);
        return found == widget.end() ? nullptr : &*found;
    }
    const nlohmann::json* current = &widget;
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
    const size_t close = identifier.rfind(')');
    if (close == std::string_view::npos || close < open)
        return false;
    const auto inside = identifier.substr(open + 1, close - open - 1);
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
        if (matched == name.size() || name[matched] != c)
            return false;
        ++matched;
    }
    return matched == name.size();
}

} // namespace zorvane::JsonPath
