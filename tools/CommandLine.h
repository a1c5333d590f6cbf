#pragma once
// The few option forms the subcommands take: "--name VALUE", "--name=VALUE", flags, and
// positional arguments; "--" ends the options.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvane_tool
{

struct OptionRule
{
    std::string name; // with its dashes: "--force"
    bool takesValue = false;
    bool repeatable = false;
};

struct Arguments
{
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> options; // flags hold one empty value
    bool help = false;                                       // --help or -h was given

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The option's (last) value, or fallback.
    std::string value(const std::string& name, const std::string& fallback = "") const;
};

// Nothing, with error set to a one-line reason, for an unknown option, a missing value or a
// non-repeatable option given twice.
std::optional<Arguments> parseArguments(const std::vector<std::string>& words,
                                        const std::vector<OptionRule>& rules, std::string& error);

} // namespace zorvane_tool
