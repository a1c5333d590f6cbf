// Command-line companion for product authors: inspects, checks and installs product folders
// without a host.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Check.h"
#include "CommandLine.h"
#include "Inspect.h"
#include "InstallCommand.h"
#include "Usage.h"

namespace
{
using zorvane_tool::Arguments;
using zorvane_tool::OptionSpec;

int fail(const std::string& reason)
{
    std::cerr << "zorvane: " << reason << "\n";
    return 2;
}

// Parses the words after the command; prints the command's help when asked.
std::optional<Arguments> parse(const std::string& command, const std::vector<std::string>& words,
                               const std::vector<OptionSpec>& specs, int& status)
{
    std::string error;
    auto arguments = zorvane_tool::parseArguments(words, specs, error);
    if (!arguments)
    {
        status = fail(command + ": " + error + " (try zorvane " + command + " --help)");
        return std::nullopt;
    }
    if (arguments->help)
    {
        std::cout << zorvane_tool::usage(command);
        status = 0;
        return std::nullopt;
    }
    return arguments;
}

int onePositional(const std::string& command, const Arguments& arguments, const char* what)
{
    if (arguments.positionals.size() == 1)
        return 0;
    return fail(command + " takes exactly one " + what + " (try zorvane " + command + " --help)");
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty())
        return fail("missing command (try zorvane --help)");
    const std::string& command = words.front();
    if (command == "--help" || command == "-h" || command == "help")
    {
        const std::string topic = words.size() > 1 ? words[1] : "";
        const std::string text = zorvane_tool::usage(topic);
        if (text.empty())
            return fail("unknown command '" + topic + "' (try zorvane --help)");
        std::cout << text;
        return 0;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    int status = 0;

    if (command == "inspect" || command == "check")
    {
        auto arguments = parse(command, rest, {}, status);
        if (!arguments)
            return status;
        if (int usageError = onePositional(command, *arguments, "product folder or CSD file"))
            return usageError;
        const std::string& product = arguments->positionals.front();
        return command == "inspect" ? zorvane_tool::inspect(product, std::cout, std::cerr)
                                    : zorvane_tool::check(product, std::cout, std::cerr);
    }
    if (command == "install")
    {
        auto arguments = parse(command, rest,
                               {{"--name", true}, {"--force", false}, {"--module", true}}, status);
        if (!arguments)
            return status;
        if (int usageError = onePositional(command, *arguments, "product folder"))
            return usageError;
        zorvane_tool::InstallOptions options;
        options.productDir = arguments->positionals.front();
        options.name = arguments->value("--name");
        options.modulePath = arguments->value("--module");
        options.force = arguments->has("--force");
        if (arguments->has("--name") && options.name.empty())
            return fail("install: --name needs a non-empty name");
        if (arguments->has("--module") && options.modulePath.empty())
            return fail("install: --module needs a path");
        return zorvane_tool::install(options, std::cout, std::cerr);
    }
    return fail("unknown command '" + command + "' (try zorvane --help)");
}
