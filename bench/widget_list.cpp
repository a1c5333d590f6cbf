// Widget list reading against its floor: reading the CSD and one descriptor file per widget and
// parsing the same JSON with nlohmann alone. Prints the ratio of the two (target: at most 1.3)
// and the allocations of each.
// A second floor keeps the parsed descriptors until the end, as the reader must keep its list:
// holding a thousand objects costs the allocator more than parsing into a reused one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"
#include "utils/WholeFile.h"

#include "support/Figures.h"
#include "support/MallocCounter.h"

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int widgetCount = 1000;
// The entries share these types in turn, so each descriptor file is read many times: 1000 / 12
// gives 84 reads for types 0 to 3 and 83 for the others.
constexpr int typeCount = 12;
constexpr const char* product = "BenchProduct";

std::string typeName(int t)
{
    return "widget" + std::to_string(t);
}

// The full set of defaults for one type, 16 top-level keys. Types differ only in their name and in
// automatable, which is 0 for even t and 1 for odd t.
json descriptorFor(int t)
{
    json props = {
        {"type", typeName(t)},
        {"channel", ""},
        {"automatable", t % 2},
        {"channelType", "number"},
        {"value", 0},
        {"bounds", {{"left", 0}, {"top", 0}, {"width", 80}, {"height", 80}}},
        {"range", {{"min", 0}, {"max", 1}, {"defaultValue", 0}, {"increment", 0.01}, {"skew", 1}}},
        {"text", {{"on", "On"}, {"off", "Off"}}},
        {"items", "One, Two, Three"},
        {"colour",
         {{"fill", "#93d200"},
          {"background", "#222222"},
          {"stroke", {{"colour", "#dddddd"}, {"width", 1}}},
          {"tracker", {{"fill", "#93d200"}, {"background", "#333333"}}}}},
        {"font", {{"family", "Verdana"}, {"size", 0}, {"align", "centre"}, {"colour", "#dddddd"}}},
        {"visible", 1},
        {"active", 1},
        {"presetIgnore", 0},
        {"opacity", 1},
        {"zIndex", 0},
    };
    return props;
}

// Builds a sparse entry that overrides some of its type's defaults. The periods 3, 4, 5, 7 and 11
// share no factor, so the overrides meet in many combinations: entry 1 has only type and bounds,
// entry 12 adds a channel and a range, and entry 0 has them all.
json entryFor(int i)
{
    // Places the widgets in 20 columns and 50 rows of 80-pixel cells, which exactly fills the 1600
    // by 4000 form written by install(). Entry 45 lands at left 400, top 160.
    json entry = {{"type", typeName(i % typeCount)},
                  {"bounds", {{"left", (i % 20) * 80}, {"top", (i / 20) * 80}}}};
    if (i % 3 == 0)
        entry["channel"] = "ch" + std::to_string(i);
    if (i % 4 == 0)
        entry["range"] = {{"max", 10}, {"defaultValue", 5}};
    // From here on some overrides change the JSON type as well as the value: the stroke colour
    // becomes an array where the descriptor has a string, text becomes a string in place of an
    // object, and items an array in place of a string.
    if (i % 5 == 0)
        entry["colour"] = {{"fill", "red"}, {"stroke", {{"colour", json::array({1, 2, 3})}}}};
    if (i % 7 == 0)
        entry["text"] = "Label " + std::to_string(i);
    if (i % 11 == 0)
        entry["items"] = json::array({"a", "b", "c", "d"});
    return entry;
}

struct Setup
{
    fs::path home;
    std::string csd;
    std::string widgetsDir;
};

Setup install()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // holds the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zorvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::exit(1);
    Setup setup{pattern, "", ""};
    fs::path productDir = setup.home / "Library/ZorvaneAudio" / product;
    setup.widgetsDir = (productDir / "zorvane/widgets").string();
    // Also creates productDir, a parent of this directory, where the CSD is written later.
    fs::create_directories(setup.widgetsDir);
    for (int t = 0; t < typeCount; ++t)
    {
        std::ofstream js(setup.widgetsDir + "/" + typeName(t) + ".js");
        // floorRead() finds the object by searching this text, so "this.props =" must appear as
        // written and the semicolon after the object must stay the last one in the file.
        js << "// " << typeName(t) << "\nexport default class W {\n  constructor() {\n"
           << "    this.props = " << descriptorFor(t).dump(4) << ";\n  }\n}\n";
    }
    // The form comes first and is not part of widgetCount, so the section holds 1001 entries.
    json section = json::array({{{"type", "form"}, {"size", {{"width", 1600}, {"height", 4000}}}}});
    for (int i = 0; i < widgetCount; ++i)
        section.push_back(entryFor(i));
    // The form widget needs a descriptor too.
    {
        std::ofstream js(setup.widgetsDir + "/form.js");
        js << "this.props = {\"type\": \"form\", \"size\": {\"width\": 600, \"height\": 400}};\n";
    }
    setup.csd = (productDir / (std::string(product) + ".csd")).string();
    // This stream is closed only when the function returns, so the CSD must not be read before
    // then.
    std::ofstream csd(setup.csd);
    csd << "<Zorvane>\n"
        << section.dump(4) << "\n</Zorvane>\n<CsoundSynthesizer>\n<CsInstruments>\n"
        << "nchnls = 2\ninstr 1\nendin\n</CsInstruments>\n</CsoundSynthesizer>\n";
    // Both settings apply to the whole process, so they are made before main() first calls the
    // parser.
    setenv("HOME", setup.home.c_str(), 1);
    zorvane::File::setBinaryFileNameOverride(std::string(product) + ".so");
    return setup;
}

// The floor: the same file reads and JSON parses, nothing else.
template <bool keepDescriptors> size_t floorRead(const Setup& setup)
{
    // The result is dereferenced without a check, so install() must have written the files first.
    std::string text = *zorvane::detail::readWholeFile(setup.csd);
    // The 9 is the length of the opening tag, which leaves open at the first character of the
    // JSON.
    size_t open = text.find("<Zorvane>") + 9;
    size_t close = text.find("</Zorvane>", open);
    json entries = json::parse(text.begin() + static_cast<std::ptrdiff_t>(open),
                               text.begin() + static_cast<std::ptrdiff_t>(close));
    size_t total = 0;
    std::vector<json> descriptors;
    // Reserved in both variants, so the vector never grows in the loop, and storing a descriptor
    // costs a move and no reallocation.
    descriptors.reserve(entries.size());
    for (const auto& entry : entries)
    {
        const auto& type = entry["type"].get_ref<const std::string&>();
        std::string js = *zorvane::detail::readWholeFile(setup.widgetsDir + "/" + type + ".js");
        // Searching from the assignment skips the braces that open the class and the constructor.
        size_t from = js.find('{', js.find("this.props ="));
        // Steps back from the last semicolon to the brace before it. The braces that close the
        // constructor and the class come after that semicolon and are passed over.
        size_t to = js.rfind('}', js.rfind(';'));
        json props = json::parse(js.begin() + static_cast<std::ptrdiff_t>(from),
                                 js.begin() + static_cast<std::ptrdiff_t>(to + 1));
        // Counts top-level keys: 1000 widgets of 16 and a form of 2 give 16002. It is read before
        // the move below, which empties props.
        total += props.size();
        if (keepDescriptors)
            descriptors.push_back(std::move(props));
    }
    return total;
}

// The list is destroyed on return, so its release is timed too, just as floorRead<true> releases
// its descriptors before it returns.
size_t readerRead(const Setup& setup)
{
    auto widgets = zorvane::Parser::parseCsdForWidgets(setup.csd);
    size_t total = 0;
    for (const auto& widget : widgets)
        total += widget.size();
    return total;
}

// Counts one call of f on this thread. The counter is shared and zeroed by each MallocCount, so f
// must not start a count of its own.
template <class F> long allocationsOf(F&& f)
{
    MallocCount count;
    f();
    return count.count();
}

// Adding the result to sink, which is printed at the end, keeps the work from being optimised
// away.
template <class F> double seconds(F&& f, size_t& sink)
{
    auto start = Clock::now();
    sink += f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    Setup setup = install();
    size_t sink = 0;
    // Confirms that the reader yields all 1000 widgets and the form before its speed is judged.
    // These calls and the floorRead below also warm the file cache, so the first timed run does
    // not pay for cold reads.
    if (readerRead(setup) == 0 || zorvane::Parser::parseCsdForWidgets(setup.csd).size() !=
                                      static_cast<size_t>(widgetCount) + 1)
    {
        std::fprintf(stderr, "the reader did not build the widget list\n");
        return 1;
    }
    floorRead<false>(setup);

    // An odd number gives a true middle: index 15 of the sorted values, with 15 on either side.
    constexpr int runs = 31;
    std::vector<double> reader, floor, keeping, ratios, keepingRatios;
    for (int run = 0; run < runs; ++run)
    {
        // Alternate the order so that neither side always inherits the other's heap.
        double f = 0, k = 0, r = 0;
        if (run % 2 == 0)
        {
            f = seconds([&] { return floorRead<false>(setup); }, sink);
            k = seconds([&] { return floorRead<true>(setup); }, sink);
            r = seconds([&] { return readerRead(setup); }, sink);
        }
        else
        {
            r = seconds([&] { return readerRead(setup); }, sink);
            k = seconds([&] { return floorRead<true>(setup); }, sink);
            f = seconds([&] { return floorRead<false>(setup); }, sink);
        }
        floor.push_back(f);
        keeping.push_back(k);
        reader.push_back(r);
        // Ratios are taken within a run, so a slow spell that covers all three measurements
        // largely cancels out.
        ratios.push_back(r / f);
        keepingRatios.push_back(r / k);
    }
    // Takes its vector by value, so sorting leaves the caller's measurements in run order.
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("widget list of %d widgets (%d runs)\n", widgetCount, runs);
    std::printf("  floor  : median %.3f ms, min %.3f ms\n", median(floor) * 1e3,
                *std::min_element(floor.begin(), floor.end()) * 1e3);
    std::printf("  floor keeping descriptors: median %.3f ms, min %.3f ms\n", median(keeping) * 1e3,
                *std::min_element(keeping.begin(), keeping.end()) * 1e3);
    std::printf("  reader : median %.3f ms, min %.3f ms\n", median(reader) * 1e3,
                *std::min_element(reader.begin(), reader.end()) * 1e3);
    // The ratio of minima compares the fastest run of each side, possibly from different runs, as
    // a check less disturbed by other load.
    std::printf("  ratio reader/floor: median %.3f, of minima %.3f (target <= 1.3)\n",
                median(ratios),
                *std::min_element(reader.begin(), reader.end()) /
                    *std::min_element(floor.begin(), floor.end()));
    std::printf("  ratio reader/floor keeping descriptors: median %.3f, of minima %.3f\n",
                median(keepingRatios),
                *std::min_element(reader.begin(), reader.end()) /
                    *std::min_element(keeping.begin(), keeping.end()));
    // The arguments may be evaluated in any order, which does no harm because each one starts its
    // own count from zero. All are finished before printf itself runs.
    std::printf("  allocations (malloc family) per build: reader %ld, floor %ld, floor keeping "
                "descriptors %ld\n",
                allocationsOf([&] { return readerRead(setup); }),
                allocationsOf([&] { return floorRead<false>(setup); }),
                allocationsOf([&] { return floorRead<true>(setup); }));
    std::printf("  (checksum %zu)\n", sink);
    bench::Figures figures;
    // Only the ratio to the plain floor has a target and decides the exit status; the keeping
    // floor and the allocation counts are just printed.
    figures.add("widget list of 1,000 widgets, 12 types", "file reads and nlohmann parses alone",
                median(ratios), 1.3);

    zorvane::File::setBinaryFileNameOverride("");
    // With an error code the removal does not throw on a file system error, so a failed clean-up
    // cannot change the benchmark's result.
    std::error_code ignored;
    fs::remove_all(setup.home, ignored);
    return figures.report();
}
