/*
 * Converts the arguments to text in the order given, then passes the list with the template to
 * processTemplate.
 */
#pragma once
// Fills "<>" placeholders left to right.
#include <sstream>
#include <string>
#include <vector>

namespace zorvane
{

struct StringFormatter
{
    template <class... Args>
    static std::string format(const std::string& templ, const Args&... args)
    {
        std::vector<std::string> texts;
        texts.reserve(sizeof...(Args));
        (texts.push_back(toString(args)), ...);
        return processTemplate(templ, texts);
    }

    // Needs an operator<< for the type. Default stream formatting applies, so the double 0.1234567
    // becomes 0.123457.
    template <class T> static std::string toString(const T& value)
    {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    }

    static std::string processTemplate(const std::string& templ,
                                       const std::vector<std::string>& texts);
};

} // namespace zorvane
