#include "Check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "BundleLocation.h"
#include "CsoundCompileCheck.h"
#include "DescriptorCheck.h"
#include "IdentityCheck.h"
#include "InterfaceCheck.h"
#include "Lv2DescriptionCheck.h"
#include "OrchestraChecks.h"
#include "ProductCategory.h"
#include "ProductFiles.h"
#include "ProductLocation.h"
#include "ProductRelease.h"
#include "QuietStandardStreams.h"
#include "Zorvane.h"
#include "ZorvaneInstall.h"
#include "ZorvaneParser.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
void append(Problems& to, Problems from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The plug-in's channel I/O string "in-out" as counts; "2-2" when unreadable.
std::pair<int, int> channelCounts(const std::string& io)
{
    const size_t dash = io.find('-');
    try
    {
        if (dash != std::string::npos)
            return {std::stoi(io.substr(0, dash)), std::stoi(io.substr(dash + 1))};
    }
    catch (const std::exception&)
    {
    }
    return {2, 2};
}

// Every host parameter's channel at its default value, as the plug-in starts them.
std::vector<std::pair<std::string, double>> parameterDefaults(const ProductFiles& product)
{
    std::vector<nlohmann::json> widgets;
    {
        QuietStandardStreams quiet;
        widgets = zorvane::Parser::parseCsdForWidgets(product.csd.string());
    }
    const auto rangeTypes = zorvane::Engine::getRangeWidgetTypes(widgets);
    std::vector<std::pair<std::string, double>> values;
    for (const auto& widget : widgets)
    {
        const auto automatable = widget.find("automatable");
        if (automatable == widget.end() || !automatable->is_number() || *automatable != 1)
            continue;
        try
        {
            const auto channel = widget.at("channel").get<std::string>();
            const bool ranged = std::find(rangeTypes.begin(), rangeTypes.end(),
                                          widget.at("type").get<std::string>()) != rangeTypes.end();
            const auto& holder = ranged ? widget.at("range") : widget;
            values.emplace_back(zorvane::Parser::removeQuotes(channel),
                                holder.at("defaultValue").get<double>());
        }
        catch (const nlohmann::json::exception&)
        {
            // the interface check reports parameters the plug-in skips
        }
    }
    return values;
}

Problems checkCsd(const ProductFiles& product)
{
    // The plug-in's own rules for product files: a FIFO would hang the check, and a file the
    // plug-in refuses must not pass.
    std::string whyNot;
    const auto read = zorvane::detail::readWholeFile(product.csd.string(), &whyNot);
    if (!read)
        return {{product.display(product.csd), 0, 0,
                 "cannot be read: " + whyNot + " (the plug-in refuses it)"}};
    std::ostringstream text;
    text << *read;

    const std::string home = zorvane::Install::homeDirectory(); // before it is presented
    ProductLocation location(product.csd.string());
    Problems problems = checkInterface(product, text.str());

    std::string io;
    {
        QuietStandardStreams quiet;
        io = zorvane::Engine::getIOChannalConfig("");
    }
    const auto [inputs, outputs] = channelCounts(io);
    CompileRequest request{product.csd.string(), product.display(product.csd), inputs, outputs};
    request.channelValues = parameterDefaults(product);
    // Errors in the interface leave parameters at 0: the silence that follows is theirs.
    request.reportSilence =
        std::all_of(problems.begin(), problems.end(), [](const Problem& p) { return p.warning; });
    Problems run = compileCsd(request);
    // The orchestra's warnings read an orchestra that Csound rejects: its errors come first.
    if (std::any_of(run.begin(), run.end(), [](const Problem& p) { return !p.warning; }))
        std::erase_if(problems, [](const Problem& p) { return p.warning; });
    append(problems, std::move(run));
    // These hold whether or not Csound takes the CSD; an option may be why it does not.
    append(problems, checkPluginId(product, text.str(), home));
    append(problems, checkOptions(text.str(), product.display(product.csd)));
    append(problems, checkSampleRate(text.str(), product.display(product.csd)));
    return problems;
}

// What hosts list the product as, and why: "listed as an instrument (Instrument|Synth): it
// reads MIDI and takes no audio input".
std::string describeCategory(const ProductFiles& product)
{
    ProductLocation location(product.csd.string());
    QuietStandardStreams quiet;
    const zorvane::ProductCategory category = zorvane::getProductCategory();
    return std::string("listed as ") + (category.instrument ? "an instrument" : "an effect") +
           " (" + category.subCategories + "): " + category.reason;
}

// A warning, not a problem (the product itself is sound): the installed bundle of the
// product's name that hosts find first carries the same version with other parameters, and
// hosts that cached that bundle's parameter list by class ID and version keep showing it.
std::optional<Problem> checkInstalledRelease(const ProductFiles& product)
{
    const auto bundle = findInstalledBundle(product.name);
    if (!bundle)
        return std::nullopt;
    const fs::path shipped = csdOfModule(bundleModule(*bundle));
    std::error_code error;
    if (!fs::is_regular_file(shipped, error) || fs::equivalent(shipped, product.csd, error))
        return std::nullopt;
    std::optional<std::string> clash;
    try
    {
        clash = releaseClash(readRelease(product.csd.string()), readRelease(shipped.string()),
                             "the installed " + bundle->string());
    }
    catch (const std::exception&)
    {
        // An installed copy that cannot be read is no reason to fail the check of this one.
    }
    if (!clash)
        return std::nullopt;
    return Problem{product.display(product.csd), 0, 0, *clash, true};
}

// True when a path's status failed other than by being absent (a link loop, a name too
// long); error, set by that failed call, says why.
bool unreachable(const std::error_code& error)
{
    return error && error != std::errc::no_such_file_or_directory;
}

// Files in the order they were first named, each file's problems by line.
void order(Problems& problems)
{
    std::vector<std::string> files;
    for (const auto& problem : problems)
        if (std::find(files.begin(), files.end(), problem.file) == files.end())
            files.push_back(problem.file);
    std::stable_sort(problems.begin(), problems.end(),
                     [&](const Problem& a, const Problem& b)
                     {
                         const auto fileA = std::find(files.begin(), files.end(), a.file);
                         const auto fileB = std::find(files.begin(), files.end(), b.file);
                         if (fileA != fileB)
                             return fileA < fileB;
                         // Problems of the whole file follow those at a line: Csound's
                         // follow-up messages have none.
                         const auto key = [](const Problem& p)
                         { return p.line > 0 ? p.line : std::numeric_limits<int>::max(); };
                         return key(a) < key(b);
                     });
}
} // namespace

int check(const std::string& argument, std::ostream& out, std::ostream& errors, bool strict)
{
    try
    {
        const ProductFiles product = ProductFiles::resolve(argument);
        Problems problems;
        // About what is installed, not the product itself: never counted as its problems.
        Problems installed;
        std::error_code csdFault;
        if (fs::is_regular_file(product.csd, csdFault))
        {
            problems = checkCsd(product);
            for (auto warning :
                 {checkInstalledRelease(product), checkInstalledLv2Description(product)})
                if (warning)
                    installed.push_back(std::move(*warning));
        }
        else if (unreachable(csdFault))
            problems.push_back(
                {product.display(product.csd), 0, 0, "cannot be read: " + csdFault.message()});
        else
            problems.push_back({product.display(product.csd), 0, 0,
                                "missing: a product folder holds a CSD named after the folder, "
                                "or a single CSD"});

        const fs::path widgetsDir = product.folder / "zorvane" / "widgets";
        std::vector<fs::path> descriptors;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(widgetsDir, error))
            if (entry.path().extension() == ".js")
                descriptors.push_back(entry.path());
        std::sort(descriptors.begin(), descriptors.end());
        for (const auto& file : descriptors)
            append(problems, checkDescriptorFile(file, product));

        const fs::path page = product.folder / "index.html";
        std::error_code pageFault;
        const bool pageIsFile = fs::is_regular_file(page, pageFault);
        if (unreachable(pageFault))
            problems.push_back(
                {product.display(page), 0, 0, "cannot be read: " + pageFault.message()});
        else if (!pageIsFile)
            problems.push_back({product.display(page), 0, 0,
                                "missing: the editor loads its page from /index.html"});

        order(problems);
        for (const auto& problem : problems)
            out << formatProblem(problem) << "\n";
        for (const auto& warning : installed)
            out << formatProblem(warning) << "\n";
        // For a product without problems: what hosts will list it as.
        if (problems.empty() && fs::is_regular_file(product.csd, csdFault))
            out << product.name << ": " << describeCategory(product) << "\n";
        // The last line sums up what came before it: "no problems found" under a warning
        // would read as if the warning did not count.
        if (problems.empty())
        {
            out << product.name << ": no problems found";
            if (!installed.empty())
                out << " in the product; " << installed.size()
                    << (installed.size() == 1 ? " warning" : " warnings") << " about what is "
                    << "installed";
            out << "\n";
            return 0;
        }
        const auto warnings = static_cast<size_t>(std::count_if(
            problems.begin(), problems.end(), [](const Problem& p) { return p.warning; }));
        if (warnings == problems.size())
        {
            errors << "zorvane: " << warnings << (warnings == 1 ? " warning" : " warnings")
                   << " in " << product.displayFolder << (strict ? " (--strict)" : "") << "\n";
            return strict ? 1 : 0;
        }
        errors << "zorvane: " << problems.size()
               << (problems.size() == 1 ? " problem" : " problems") << " in "
               << product.displayFolder << "\n";
        return 1;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
