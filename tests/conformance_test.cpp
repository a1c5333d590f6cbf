// The two outside VST 3 checkers a plug-in is judged by, on every kind of product a host
// meets: Steinberg's validator as it is and with its extensive parameter tests, and pluginval
// at its strictest level in two shuffled orders (each twice over), where a test that leaves
// its mark on the instance meets tests that assume none. Their editor tests, which need an X
// server, are in conformance_editor_test. Skips when ../shared/tools is absent.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConformanceTools.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_test;

// Far beyond the few seconds a run takes: only a hung checker meets it.
constexpr std::chrono::seconds kRunDeadline{240};

class Conformance : public testing::TestWithParam<ConformanceProduct>
{
};

TEST_P(Conformance, BothCheckersPassInEveryOrder)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the checkers cannot load an address-sanitizer module";
#endif
    const auto tools = findConformanceTools();
    if (!tools)
        GTEST_SKIP() << "the conformance tools are absent (" << conformanceToolsFolder().string()
                     << "): the validator and pluginval are not run";
    TemporaryFolder scratch;
    std::string error;
    const fs::path bundle = bundleForConformance(GetParam(), scratch.path(), error);
    ASSERT_FALSE(bundle.empty()) << error;

    const std::string validator = tools->validator.string();
    const std::string pluginval = tools->pluginval.string();
    const auto shuffled = [&](const char* seed) -> std::vector<std::string>
    {
        return {pluginval,      "--strictness-level", "10",     "--skip-gui-tests",
                "--randomise",  "--repeat",           "2",      "--random-seed",
                seed,           "--timeout-ms",       "120000", "--validate",
                bundle.string()};
    };
    struct Run
    {
        const char* label;
        std::vector<std::string> args;
    };
    const Run runs[] = {
        {"validator", {validator, bundle.string()}},
        {"validator-extensive", {validator, "-e", bundle.string()}},
        {"pluginval-seed-4f10521", shuffled("0x4f10521")},
        {"pluginval-seed-646d873", shuffled("0x646d873")},
    };
    for (const auto& run : runs)
    {
        const fs::path log =
            conformanceLogFolder() / (std::string(GetParam().name) + "-" + run.label + ".log");
        const CheckerRun result = runChecker(run.args, scratch.path() / "home", log, kRunDeadline);
        ASSERT_TRUE(result.status.has_value())
            << run.label << " did not end within " << kRunDeadline.count() << " s; see " << log;
        EXPECT_EQ(*result.status, 0) << run.label << " failed:\n"
                                     << result.failures() << "the whole output: " << log;
    }
}

std::string productName(const testing::TestParamInfo<ConformanceProduct>& product)
{
    return product.param.name;
}

INSTANTIATE_TEST_SUITE_P(Products, Conformance, testing::ValuesIn(conformanceProducts()),
                         productName);

} // namespace
