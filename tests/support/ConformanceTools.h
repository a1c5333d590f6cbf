#pragma once
// The two outside VST 3 checkers (Steinberg's validator and pluginval), found beside the
// project in ../shared/tools, run on self-contained bundles of the products hosts meet: the
// examples, a product of each `zorvane new` template and one whose orchestra does not compile.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvane_test
{

class SpawnedProcess;

struct ConformanceTools
{
    std::filesystem::path validator;
    std::filesystem::path pluginval;
};

// Both checkers, or nothing when either is missing.
std::optional<ConformanceTools> findConformanceTools();
// Where the checkers are looked for, for skip messages.
std::filesystem::path conformanceToolsFolder();

// A product a host may meet, made for the checkers.
struct ConformanceProduct
{
    enum class Source
    {
        Example,  // examples/<from>
        Template, // zorvane new NAME --template <from>
        Broken,   // the effect template with an orchestra that does not compile
    };
    const char* name;
    Source source;
    const char* from;
};

// The six products, with names readable as test names.
const std::vector<ConformanceProduct>& conformanceProducts();

// Makes the product's self-contained bundle (NAME.vst3) in folder / "dist"; its sources go
// to folder / "src". Empty, with the reason in error, when the tool fails.
std::filesystem::path bundleForConformance(const ConformanceProduct& product,
                                           const std::filesystem::path& folder, std::string& error);

struct CheckerRun
{
    std::optional<int> status; // empty: still running at the deadline (then killed)
    std::string output;
    // The lines that say what failed, for a test's message.
    std::string failures() const;
};

// A checker running with HOME set for it (and the environment given, DISPLAY say); its output
// goes to log. Killed, if it still runs, when the object goes.
class CheckerProcess
{
public:
    CheckerProcess(const std::vector<std::string>& args, const std::filesystem::path& home,
                   const std::filesystem::path& log,
                   const std::map<std::string, std::string>& environment = {});
    ~CheckerProcess();
    CheckerProcess(const CheckerProcess&) = delete;
    CheckerProcess& operator=(const CheckerProcess&) = delete;

    // Waits for its end until the deadline.
    CheckerRun finish(std::chrono::steady_clock::time_point deadline);

private:
    std::unique_ptr<SpawnedProcess> process;
    std::string program;
};

// Runs a checker to its end, or for at most timeout.
CheckerRun runChecker(const std::vector<std::string>& args, const std::filesystem::path& home,
                      const std::filesystem::path& log, std::chrono::seconds timeout,
                      const std::map<std::string, std::string>& environment = {});

// The folder of the runs' logs, kept after the test for reading: build/test-output/conformance.
std::filesystem::path conformanceLogFolder();

} // namespace zorvane_test
