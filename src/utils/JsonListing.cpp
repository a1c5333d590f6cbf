// Line-numbered JSON listings for error records.
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{
// "1: first line\n2: second line\n"...; a last line without a line feed is listed too.
std::string numberLines(const std::string& text)
{
    std::string listing;
    listing.reserve(text.size() + text.size() / 8 + 16);
    size_t number = 1;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        listing += std::to_string(number++);
        listing += ": ";
        listing.append(text, start, end - start);
        listing += '\n';
        start = end + 1;
    }
    return listing;
}
} // namespace

std::string Utils::getJsonWithLineNumbers(const nlohmann::json& value)
{
    // Text that is not valid UTF-8 (set at run time, never parsed) is listed with replacement
    // characters rather than failing the record it is meant for.
    return numberLines(value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Utils::getJsonWithLineNumbers(const std::string& text)
{
    nlohmann::json value;
    try
    {
        value = nlohmann::json::parse(text, nullptr, true, false);
    }
    catch (const nlohmann::json::exception& e)
    {
        return "Error: Invalid JSON - " + std::string(e.what()) + "\nOffending JSON:\n" +
               numberLines(text);
    }
    return getJsonWithLineNumbers(value);
}

} // namespace zorvane
