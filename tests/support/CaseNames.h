#pragma once
// Names of parameterised cases for the test list: GoogleTest takes letters, digits and
// underscores only, and a name made from what a case holds stays the same from build to build
// (the default, the parameter's bytes, carries addresses).
#include <cctype>
#include <string>
#include <string_view>

namespace zorvane_test
{

// text as a case name: each run of other characters becomes one underscore, none at either end;
// "Empty" for text without a letter or digit.
inline std::string caseName(std::string_view text)
{
    std::string name;
    bool gap = false;
    for (const char c : text)
    {
        if (std::isalnum(static_cast<unsigned char>(c)))
        {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        }
        else
            gap = true;
    }
    return name.empty() ? "Empty" : name;
}

} // namespace zorvane_test
