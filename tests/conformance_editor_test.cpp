// pluginval at its strictest level in its own order with its editor tests, on a private X
// server: the editor opened, resized and closed, also while audio runs, beside everything
// else it checks, on every kind of product a host meets (the shuffled orders are in
// conformance_test). Skips when ../shared/tools is absent.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConformanceTools.h"
#include "ToolRun.h"
#include "XvfbServer.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_test;

// A run takes about a quarter of a minute, nearly all of it pluginval waiting for editors to
// settle: the products run side by side, and only a hung checker meets this.
constexpr std::chrono::seconds kDeadline{270};

TEST(ConformanceEditor, PluginvalPassesWithItsEditorTestsOnEveryProduct)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the checkers cannot load an address-sanitizer module";
#endif
    const auto tools = findConformanceTools();
    if (!tools)
        GTEST_SKIP() << "the conformance tools are absent (" << conformanceToolsFolder().string()
                     << "): pluginval is not run";
    if (!vst3host::XvfbServer::Installed())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    TemporaryFolder scratch;
    vst3host::XvfbServer display;
    ASSERT_TRUE(display.ok()) << display.reason();

    struct Running
    {
        const char* name;
        fs::path log;
        std::unique_ptr<CheckerProcess> process;
    };
    std::vector<Running> runs;
    for (const auto& product : conformanceProducts())
    {
        const fs::path folder = scratch.path() / product.name;
        std::string error;
        const fs::path bundle = bundleForConformance(product, folder, error);
        ASSERT_FALSE(bundle.empty()) << product.name << ": " << error;
        const fs::path log = conformanceLogFolder() / (std::string(product.name) + "-editor.log");
        runs.push_back(
            {product.name, log,
             std::make_unique<CheckerProcess>(
                 std::vector<std::string>{tools->pluginval.string(), "--strictness-level", "10",
                                          "--timeout-ms", "120000", "--validate", bundle.string()},
                 folder / "home", log,
                 std::map<std::string, std::string>{{"DISPLAY", display.display()}})});
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (auto& run : runs)
    {
        SCOPED_TRACE(run.name);
        const CheckerRun result = run.process->finish(deadline);
        if (!result.status)
        {
            ADD_FAILURE() << "pluginval did not end within " << kDeadline.count() << " s; see "
                          << run.log;
            continue;
        }
        EXPECT_EQ(*result.status, 0) << "pluginval failed:\n"
                                     << result.failures() << "the whole output: " << run.log;
        // Its editor tests ran: they are left out, without a word of failure, when the
        // plug-in offers no editor.
        EXPECT_NE(result.output.find("Open editor whilst processing"), std::string::npos)
            << run.log;
    }
}

} // namespace
