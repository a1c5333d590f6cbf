/*
 * Splits command words into positionals and options under the caller's rules, in one pass from
 * left to right. The first violation sets the error text and discards everything parsed so far.
 * Options are stored as lists of values under their names, which value() then reads back.
 */
#include "CommandLine.h"

#include <algorithm>

namespace zorvane_tool
{

std::string Arguments::value(const std::string& name, const std::string& fallback) const
{
    auto it = options.find(name);
    // The last value given wins for a repeatable option.
    return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& words,
                                        const std::vector<OptionRule>& rules, std::string& error)
{
    Arguments result;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        // A lone - is positional, whereas -5 is looked up as an option unless it follows --.
        if (optionsEnded || word.size() < 2 || word[0] != '-')
        {
            result.positionals.push_back(word);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h")
        {
            // Parsing goes on after help, so a later unknown option still fails.
            result.help = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&](const OptionRule& s) { return s.name == name; });
        if (rule == rules.end())
        {
            error = "unknown option " + name;
            return std::nullopt;
        }
        std::string value;
        if (rule->takesValue)
        {
            if (equals != std::string::npos)
                value = word.substr(equals + 1);
            else if (i + 1 < words.size())
                value = words[++i];
            else
            {
                error = name + " needs a value";
                return std::nullopt;
            }
        }
        else if (equals != std::string::npos)
        {
            error = name + " takes no value";
            return std::nullopt;
        }
        auto& values = result.options[name];
        if (!values.empty() && !rule->repeatable)
        {
            error = name + " given more than once";
            return std::nullopt;
        }
        // An option without a value stores an empty string, so its presence is recorded and a
        // repeat can be detected.
        values.push_back(value);
    }
    return result;
}

} // namespace zorvane_tool
