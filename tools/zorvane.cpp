// Command-line companion for product authors: makes, inspects, checks, installs, bundles and
// packages product folders without a host, renders audio through installed products and shows
// their editors as a host does.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BundleCommand.h"
#include "Check.h"
#include "CommandLine.h"
#include "Inspect.h"
#include "InstallCommand.h"
#include "NewCommand.h"
#include "PackageCommand.h"
#include "PresetCommand.h"
#include "PreviewCommand.h"
#include "RenderCommand.h"
#include "ShowCommand.h"
#include "Usage.h"

namespace zorvane
{
// Only declared here: the definition comes from another source at link time. main prints it for
// --version.
extern const char* const kVersionString;
}

namespace
{
using zorvane_tool::Arguments;
using zorvane_tool::OptionRule;

// Returns 2 so that a caller can report a usage error and leave in one statement; main passes that
// value on as the exit status.
int fail(const std::string& reason)
{
    std::cerr << "zorvane: " << reason << "\n";
    return 2;
}

// Parses the words after the command; prints the command's help when asked.
std::optional<Arguments> parse(const std::string& command, const std::vector<std::string>& words,
                               const std::vector<OptionRule>& rules, int& status)
{
    // An empty result means the command is over and status holds its exit code: 2 after a parse
    // error, 0 after help. On success status is left untouched, so callers read it only when the
    // result is empty.
    std::string error;
    auto arguments = zorvane_tool::parseArguments(words, rules, error);
    if (!arguments)
    {
        status = fail(command + ": " + error + " (try zorvane " + command + " --help)");
        return std::nullopt;
    }
    // Help is answered before the callers count positionals or check values, so "zorvane render
    // --help" is not refused for lacking a product.
    if (arguments->help)
    {
        std::cout << zorvane_tool::usage(command);
        status = 0;
        return std::nullopt;
    }
    return arguments;
}

// A whole number or a decimal, nothing else.
std::optional<double> number(const std::string& text)
{
    // strtod converts nothing from empty text and leaves end at the start, which is also the end
    // of the text, so the test below would take it for a valid 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The conversion must use up the whole text: "48k" stops at the k and is refused. isfinite
    // turns away "inf" and "nan", which strtod reads, and overflow such as "1e999". An exponent
    // within range passes: "1e3" is 1000.
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Checks every option before any rendering starts, so a bad value ends with status 2 and a
// message; otherwise the renderer's own result becomes the exit status.
int render(const std::vector<std::string>& rest)
{
    int status = 0;
    // The first flag marks an option that takes a value, the second one that may be given several
    // times; here that is --set alone.
    auto arguments = parse("render", rest,
                           {{"--in", true},
                            {"--out", true},
                            {"--set", true, true},
                            {"--midi", true},
                            {"--block", true},
                            {"--rate", true},
                            {"--seconds", true},
                            {"--tempo", true}},
                           status);
    if (!arguments)
        return status;
    // Must come before front(), which needs at least one positional.
    if (arguments->positionals.size() != 1)
        return fail("render takes exactly one product (try zorvane render --help)");
    zorvane_tool::RenderOptions options;
    options.product = arguments->positionals.front();
    options.input = arguments->value("--in");
    options.output = arguments->value("--out");
    options.midiFile = arguments->value("--midi");
    if (options.output.empty())
        return fail("render needs --out FILE (try zorvane render --help)");
    // The has test comes first because at() needs the key to be present.
    if (arguments->has("--set"))
        for (const auto& setting : arguments->options.at("--set"))
        {
            // The value is a number or a list's item; the product says which it takes.
            const size_t equals = setting.find('=');
            // Refuses "=1", "gain" and "gain=": both sides must be non-empty. The split is at the
            // first equals sign, so "gain=0.5" gives "gain" and "0.5", and "a=b=c" gives "a" and
            // "b=c".
            if (equals == 0 || equals == std::string::npos || equals + 1 == setting.size())
                return fail("render: --set takes CHANNEL=VALUE, not '" + setting + "'");
            options.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        }
    // Pairs each option with the field it fills, so that one loop applies the same rule to all
    // three. --block stays out because it is a whole number with an upper bound.
    const std::pair<const char*, double*> numbers[] = {{"--rate", &options.sampleRate},
                                                       {"--seconds", &options.seconds},
                                                       {"--tempo", &options.tempo}};
    for (const auto& [name, target] : numbers)
    {
        // An option left out keeps the default that RenderOptions gives its field.
        if (!arguments->has(name))
            continue;
        const auto value = number(arguments->value(name));
        if (!value || *value <= 0)
            return fail(std::string("render: ") + name + " takes a positive number");
        *target = *value;
    }
    if (arguments->has("--block"))
    {
        const auto value = number(arguments->value("--block"));
        // The range is tested before the cast below, so the conversion to int neither overflows
        // nor drops a fraction: 512 passes, while 512.5 differs from its floor and is refused.
        if (!value || *value < 1 || *value > 65536 || std::floor(*value) != *value)
            return fail("render: --block takes a whole number of frames from 1 to 65536");
        options.blockSize = static_cast<int>(*value);
    }
    return zorvane_tool::render(options, std::cout, std::cerr);
}

// At namespace scope because a signal handler receives only the signal number and can't be handed
// an object. Nothing here sets it back to false, which suits one command per process.
std::atomic<bool> interrupted{false};

// Option errors return before the signal handlers are installed, so until then Ctrl-C has the
// effect it had when the process started.
int preview(const std::vector<std::string>& rest)
{
    int status = 0;
    auto arguments =
        parse("preview", rest, {{"--in", true}, {"--port", true}, {"--seconds", true}}, status);
    if (!arguments)
        return status;
    if (arguments->positionals.size() != 1)
        return fail("preview takes exactly one product (try zorvane preview --help)");
    zorvane_tool::PreviewOptions options;
    options.product = arguments->positionals.front();
    options.input = arguments->value("--in");
    if (arguments->has("--port"))
    {
        // Zero is refused too, so a port picked by the system can't be asked for this way. Without
        // --port the default in PreviewOptions stands.
        const auto value = number(arguments->value("--port"));
        if (!value || *value < 1 || *value > 65535 || std::floor(*value) != *value)
            return fail("preview: --port takes a port number from 1 to 65535");
        options.port = static_cast<int>(*value);
    }
    if (arguments->has("--seconds"))
    {
        const auto value = number(arguments->value("--seconds"));
        if (!value || *value <= 0)
            return fail("preview: --seconds takes a positive number");
        options.seconds = *value;
    }
    // Ctrl-C ends the preview cleanly: the instance closes and the port is given back.
    const auto stop = [](int) { interrupted = true; };
    // From here on these signals no longer end the process; they only set the flag. The preview
    // has to watch options.stop and return by itself.
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    // The pointer stays valid for the whole run, since the flag has static storage.
    options.stop = &interrupted;
    return zorvane_tool::preview(options, std::cout, std::cerr);
}

int show(const std::vector<std::string>& rest)
{
    int status = 0;
    auto arguments = parse(
        "show", rest,
        {{"--screenshot", true}, {"--seconds", true}, {"--socket", false}, {"--headless", false}},
        status);
    if (!arguments)
        return status;
    if (arguments->positionals.size() != 1)
        return fail("show takes exactly one product (try zorvane show --help)");
    zorvane_tool::ShowOptions options;
    options.product = arguments->positionals.front();
    options.screenshot = arguments->value("--screenshot");
    options.socket = arguments->has("--socket");
    options.headless = arguments->has("--headless");
    // has() tells an option given with an empty value, as from an unset shell variable, from one
    // left out, which is allowed.
    if (arguments->has("--screenshot") && options.screenshot.empty())
        return fail("show: --screenshot needs a file name");
    if (arguments->has("--seconds"))
    {
        const auto value = number(arguments->value("--seconds"));
        if (!value || *value <= 0)
            return fail("show: --seconds takes a positive number");
        options.seconds = *value;
    }
    return zorvane_tool::show(options, std::cout, std::cerr);
}

// preset save DIR NAME [--set CHANNEL=VALUE]... [--from-preview URL] [--force]
int preset(const std::vector<std::string>& rest)
{
    int status = 0;
    auto arguments =
        parse("preset", rest, {{"--set", true, true}, {"--force", false}, {"--from-preview", true}},
              status);
    if (!arguments)
        return status;
    const auto& words = arguments->positionals;
    // The action is the first positional, followed by the folder and the name. The empty test must
    // come first, as front() needs an element.
    if (words.empty() || words.front() != "save")
        return fail("preset takes the action save (try zorvane preset --help)");
    // Counts the action as well, so a name with spaces must be quoted: "preset save dir Warm Pad"
    // makes four words and is refused.
    if (words.size() != 3)
        return fail("preset save takes a product folder and a preset name (try zorvane preset "
                    "--help)");
    zorvane_tool::PresetOptions options;
    options.productDir = words[1];
    options.name = words[2];
    options.force = arguments->has("--force");
    options.preview = arguments->value("--from-preview");
    if (arguments->has("--from-preview") && options.preview.empty())
        return fail("preset: --from-preview takes the preview's address or port");
    if (arguments->has("--set"))
        for (const auto& setting : arguments->options.at("--set"))
        {
            const size_t equals = setting.find('=');
            // Unlike render, this lets an empty value through: for "gain=" the substr below starts
            // at the end of the text and yields an empty string.
            if (equals == 0 || equals == std::string::npos)
                return fail("preset: --set takes CHANNEL=VALUE, not '" + setting + "'");
            options.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        }
    return zorvane_tool::savePreset(options, std::cout, std::cerr);
}

// bundle and package: a product folder, --out DIR, and install's --name and --module.
int ship(const std::string& command, const std::vector<std::string>& rest)
{
    // command selects the action at the end and also names itself in the messages, so both
    // commands share these checks.
    int status = 0;
    auto arguments =
        parse(command, rest, {{"--out", true}, {"--name", true}, {"--module", true}}, status);
    if (!arguments)
        return status;
    if (arguments->positionals.size() != 1)
        return fail(command + " takes exactly one product folder (try zorvane " + command +
                    " --help)");
    const std::string out = arguments->value("--out");
    if (out.empty())
        return fail(command + " needs --out DIR (try zorvane " + command + " --help)");
    const std::string name = arguments->value("--name");
    const std::string module = arguments->value("--module");
    if (arguments->has("--name") && name.empty())
        return fail(command + ": --name needs a non-empty name");
    if (arguments->has("--module") && module.empty())
        return fail(command + ": --module needs a path");
    const std::string& product = arguments->positionals.front();
    // Whatever isn't "bundle" is packaged, so callers may pass only the two names, as main does.
    // The braces fill the options by position: product, name, module, out must keep this order.
    if (command == "bundle")
        return zorvane_tool::bundle({product, name, module, out}, std::cout, std::cerr);
    return zorvane_tool::package({product, name, module, out}, std::cout, std::cerr);
}

// Returns 0 when there is exactly one positional, else the status from fail. Callers return any
// non-zero result at once and may read front() after a 0.
int onePositional(const std::string& command, const Arguments& arguments, const char* what)
{
    if (arguments.positionals.size() == 1)
        return 0;
    return fail(command + " takes exactly one " + what + " (try zorvane " + command + " --help)");
}
} // namespace

// Picks the command from the first word and hands it the rest. Each branch returns its own exit
// status, so reaching the end means that no command matched.
int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty())
        return fail("missing command (try zorvane --help)");
    const std::string& command = words.front();
    if (command == "--help" || command == "-h" || command == "help")
    {
        // Without a second word the topic is empty, which asks for the general help.
        const std::string topic = words.size() > 1 ? words[1] : "";
        const std::string text = zorvane_tool::usage(topic);
        // Empty text marks an unknown topic, so "zorvane help bogus" ends with status 2 and a
        // message on the error stream.
        if (text.empty())
            return fail("unknown command '" + topic + "' (try zorvane --help)");
        std::cout << text;
        return 0;
    }
    if (command == "--version")
    {
        // The tool and the module it installs are built together and share one version.
        std::cout << "zorvane " << zorvane::kVersionString << "\n";
        return 0;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    int status = 0;

    if (command == "inspect" || command == "check")
    {
        // --strict belongs to check alone; inspect is parsed with an empty rule list.
        const std::vector<OptionRule> rules = command == "check"
                                                  ? std::vector<OptionRule>{{"--strict", false}}
                                                  : std::vector<OptionRule>{};
        auto arguments = parse(command, rest, rules, status);
        if (!arguments)
            return status;
        if (int usageError = onePositional(command, *arguments, "product folder or CSD file"))
            return usageError;
        const std::string& product = arguments->positionals.front();
        return command == "inspect"
                   ? zorvane_tool::inspect(product, std::cout, std::cerr)
                   : zorvane_tool::check(product, std::cout, std::cerr, arguments->has("--strict"));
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
        // Tests that the option was given, not just that the name is empty, because installing
        // without --name is allowed. The same holds for --module.
        if (arguments->has("--name") && options.name.empty())
            return fail("install: --name needs a non-empty name");
        if (arguments->has("--module") && options.modulePath.empty())
            return fail("install: --module needs a path");
        return zorvane_tool::install(options, std::cout, std::cerr);
    }
    if (command == "bundle" || command == "package")
        return ship(command, rest);
    if (command == "new")
    {
        auto arguments = parse(command, rest, {{"--template", true}, {"--in", true}}, status);
        if (!arguments)
            return status;
        if (int usageError = onePositional(command, *arguments, "product name"))
            return usageError;
        zorvane_tool::NewOptions options;
        options.name = arguments->positionals.front();
        // Assigned only when given, so that the defaults of NewOptions survive; --in works the
        // same way.
        if (arguments->has("--template"))
            options.templateName = arguments->value("--template");
        if (arguments->has("--in"))
            options.parent = arguments->value("--in");
        return zorvane_tool::newProduct(options, std::cout, std::cerr);
    }
    if (command == "render")
        return render(rest);
    if (command == "show")
        return show(rest);
    if (command == "preview")
        return preview(rest);
    if (command == "preset")
        return preset(rest);
    return fail("unknown command '" + command + "' (try zorvane --help)");
}
