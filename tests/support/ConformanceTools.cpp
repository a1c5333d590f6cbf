/*
 * Finds the two checkers, makes the bundles they run on and runs them as child processes. A
 * product from the fixed list is either an example used where it lies or sources written by the
 * zorvane tool, and the same tool then bundles it under a private HOME. A checker run is started,
 * waited for until a deadline and returned as an exit status with its text, from which the failing
 * lines can be picked out. Most failures come back as an empty result or an error text, but
 * creating folders can throw.
 */
#include "ConformanceTools.h"

#include <algorithm>
#include <sstream>

#include "SpawnedProcess.h"
#include "ToolRun.h"

namespace zorvane_test
{

namespace fs = std::filesystem;

fs::path conformanceToolsFolder()
{
    // parent_path drops the last part of the path, so ZORVANE_SOURCE_DIR must not end in a slash:
    // /w/zorvane gives /w/shared/tools, while /w/zorvane/ would give /w/zorvane/shared/tools.
    return fs::path(ZORVANE_SOURCE_DIR).parent_path() / "shared" / "tools";
}

std::optional<ConformanceTools> findConformanceTools()
{
    const fs::path folder = conformanceToolsFolder();
    ConformanceTools tools{folder / "validator", folder / "pluginval"};
    std::error_code ec;
    // With ec a missing folder counts as a missing checker instead of throwing.
    if (!fs::is_regular_file(tools.validator, ec) || !fs::is_regular_file(tools.pluginval, ec))
        return std::nullopt;
    return tools;
}

const std::vector<ConformanceProduct>& conformanceProducts()
{
    using Source = ConformanceProduct::Source;
    // A name serves as the product's folder, the stem of its CSD and the stem of its bundle, so
    // names must differ from one another and be valid file names.
    static const std::vector<ConformanceProduct> products = {
        {"Tremolo", Source::Example, "Tremolo"},
        {"LoopPlayer", Source::Example, "LoopPlayer"},
        {"NewEffect", Source::Template, "effect"},
        {"NewInstrument", Source::Template, "instrument"},
        {"NewPlayer", Source::Template, "player"},
        {"Broken", Source::Broken, "effect"},
    };
    return products;
}

namespace
{
// The orchestra of the product's CSD replaced by one Csound refuses; its widget list, and so
// the parameters the host is told of, stay.
bool breakOrchestra(const fs::path& csd, std::string& error)
{
    std::string text = readText(csd);
    const std::string open = "<CsInstruments>";
    const std::string close = "</CsInstruments>";
    const size_t begin = text.find(open);
    const size_t end = text.find(close);
    // The test for end < begin also keeps the unsigned subtraction below from wrapping round.
    if (begin == std::string::npos || end == std::string::npos || end < begin)
    {
        error = csd.string() + " has no orchestra to break";
        return false;
    }
    // The text between the tags goes and the tags stay: with begin at 10 the body starts at 10 +
    // 15 = 25, and a closing tag at 40 means 15 characters are replaced.
    text.replace(begin + open.size(), end - begin - open.size(),
                 "\ninstr 1\n    this does not compile\nendin\n");
    writeText(csd, text);
    return true;
}
} // namespace

fs::path bundleForConformance(const ConformanceProduct& product, const fs::path& folder,
                              std::string& error)
{
    const fs::path sources = folder / "src";
    const fs::path dist = folder / "dist";
    fs::create_directories(sources);
    fs::create_directories(dist);
    // The tool's own HOME: nothing of the user's installs reaches the bundle.
    const std::map<std::string, std::string> environment = {{"HOME", (folder / "home").string()}};
    fs::create_directories(folder / "home");

    fs::path productDir;
    if (product.source == ConformanceProduct::Source::Example)
    {
        productDir = fs::path(ZORVANE_SOURCE_DIR) / "examples" / product.from;
    }
    else
    {
        const ToolRun made = runTool("new " + shellQuoted(product.name) + " --template " +
                                         product.from + " --in " + shellQuoted(sources.string()),
                                     folder, environment);
        if (made.status != 0)
        {
            error = "zorvane new: " + made.err;
            return {};
        }
        productDir = sources / product.name;
        // A broken product is made from its template like the others and spoiled before bundling,
        // so the bundle carries the refused orchestra.
        if (product.source == ConformanceProduct::Source::Broken &&
            !breakOrchestra(productDir / (std::string(product.name) + ".csd"), error))
            return {};
    }
    const ToolRun bundled =
        runTool("bundle " + shellQuoted(productDir.string()) + " --out " +
                    shellQuoted(dist.string()) + " --name " + shellQuoted(product.name),
                folder, environment);
    const fs::path bundle = dist / (std::string(product.name) + ".vst3");
    // Exit status 0 is not enough: the bundle folder must also be where the caller will be told it
    // is.
    if (bundled.status != 0 || !fs::is_directory(bundle))
    {
        error = "zorvane bundle: " + bundled.out + bundled.err;
        return {};
    }
    return bundle;
}

std::string CheckerRun::failures() const
{
    // The validator marks a failure with "ERROR" and "Failed", pluginval with "!!!" and
    // "FAILED"; a run that ends otherwise says so in its last lines.
    std::istringstream lines(output);
    std::string line;
    std::string found;
    std::vector<std::string> last;
    while (std::getline(lines, line))
    {
        if (line.find("ERROR") != std::string::npos || line.find("Failed") != std::string::npos ||
            line.find("!!!") != std::string::npos || line.find("FAILED") != std::string::npos)
            found += line + "\n";
        // Keeps a sliding window of the last five lines, used when no line carries a failure mark.
        last.push_back(line);
        if (last.size() > 5)
            last.erase(last.begin());
    }
    if (found.empty())
        for (const auto& tail : last)
            found += tail + "\n";
    return found;
}

CheckerProcess::CheckerProcess(const std::vector<std::string>& args, const fs::path& home,
                               const fs::path& log,
                               const std::map<std::string, std::string>& environment)
    : program(args.empty() ? std::string() : args.front())
{
    SpawnedProcess::Options options;
    options.args = args;
    options.environment = environment;
    // Set after the copy, so home wins over a HOME in the given environment.
    options.environment["HOME"] = home.string();
    options.log = log;
    options.workingDirectory = home;
    process = std::make_unique<SpawnedProcess>(std::move(options));
}

// Defaulted here because the header only declares SpawnedProcess, and unique_ptr needs the
// complete type to delete it.
CheckerProcess::~CheckerProcess() = default;

CheckerRun CheckerProcess::finish(std::chrono::steady_clock::time_point deadline)
{
    CheckerRun run;
    // The status stays empty here too, as it does at a missed deadline; the output tells the two
    // apart.
    if (!process->started())
    {
        run.output = "could not start " + program;
        return run;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already past becomes a wait of zero, so a process that has ended can still give
    // its status.
    if (process->waitForExit(std::max(left, std::chrono::milliseconds(0))))
        run.status = process->status();
    run.output = process->output();
    return run;
}

CheckerRun runChecker(const std::vector<std::string>& args, const fs::path& home,
                      const fs::path& log, std::chrono::seconds timeout,
                      const std::map<std::string, std::string>& environment)
{
    // The timeout counts from after the start of the process. The temporary lives until finish has
    // returned, so the result is complete before a checker still running is killed.
    return CheckerProcess(args, home, log, environment)
        .finish(std::chrono::steady_clock::now() + timeout);
}

fs::path conformanceLogFolder()
{
    const fs::path folder = fs::path(ZORVANE_BINARY_DIR) / "test-output" / "conformance";
    fs::create_directories(folder);
    return folder;
}

} // namespace zorvane_test
