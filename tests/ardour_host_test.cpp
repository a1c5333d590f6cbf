// A real host: Ardour's VST 3 scanner indexes an installed bundle of our module. Skips only
// when Ardour is not installed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "ZorvaneInstall.h"

namespace fs = std::filesystem;

namespace
{

std::optional<fs::path> findArdourTool(const std::string& name)
{
    for (const fs::path& lib : {fs::path("/usr/lib"), fs::path("/usr/local/lib")})
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(lib, ec))
            if (entry.path().filename().string().starts_with("ardour") &&
                fs::exists(entry.path() / name))
                return entry.path() / name;
    }
    return std::nullopt;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct CommandResult
{
    int status = -1;
    std::string output;
};

CommandResult run(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

// The environment of a host process: our HOME and Ardour's libraries.
std::string hostEnvironment(const fs::path& home, const fs::path& tool)
{
    return "env HOME=" + quoted(home.string()) +
           " LD_LIBRARY_PATH=" + quoted(tool.parent_path().string());
}

// The attributes of the first element named tag in the text (empty when there is none).
std::map<std::string, std::string> elementAttributes(const std::string& text,
                                                     const std::string& tag)
{
    std::map<std::string, std::string> values;
    const size_t start = text.find("<" + tag + " ");
    if (start == std::string::npos)
        return values;
    const std::string element = text.substr(start, text.find('>', start) - start);
    size_t pos = 0;
    while ((pos = element.find("=\"", pos)) != std::string::npos)
    {
        const size_t nameStart = element.rfind(' ', pos) + 1;
        const size_t valueEnd = element.find('"', pos + 2);
        values[element.substr(nameStart, pos - nameStart)] =
            element.substr(pos + 2, valueEnd - pos - 2);
        pos = valueEnd;
    }
    return values;
}

class ArdourScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        home = fs::temp_directory_path() / ("zorvane_ardour_" + name);
        fs::remove_all(home);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;
};

struct ScanCase
{
    const char* label;
    const char* bundleName;
    std::string modulePath;
    std::string productDir; // empty: a folder with an empty CSD
    const char* className;
    const char* uid;
};

class ArdourScannerCaseTest : public ArdourScannerTest,
                              public ::testing::WithParamInterface<ScanCase>
{
};

TEST_P(ArdourScannerCaseTest, IndexesTheInstalledBundle)
{
    const ScanCase& scanCase = GetParam();
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!scanner)
        GTEST_SKIP() << "Ardour's ardour-vst3-scanner is not installed (Debian package ardour)";
#if defined(__SANITIZE_ADDRESS__)
    // Ardour is not instrumented: it cannot load an instrumented module cleanly (the runtime
    // must come first, and then hangs at exit). The plain build runs this test.
    GTEST_SKIP() << "an address-sanitizer module cannot be loaded into Ardour";
#endif
    if (scanCase.productDir.empty())
    {
        fs::create_directories(home / "product");
        std::ofstream(home / "product" / (std::string(scanCase.bundleName) + ".csd"))
            << "<CsoundSynthesizer/>\n";
    }

    zorvane::Install::Request request;
    request.name = scanCase.bundleName;
    request.modulePath = scanCase.modulePath;
    request.productDir =
        scanCase.productDir.empty() ? (home / "product").string() : scanCase.productDir;
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    ASSERT_TRUE(installed.ok) << installed.message;

    const CommandResult scan =
        run(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) + " -f " +
            quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("Found Plugin: " + std::string(scanCase.className)),
              std::string::npos)
        << scan.output;

    std::string cache;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache", ec))
        if (entry.path().extension() == ".v3i")
            cache = (std::stringstream() << std::ifstream(entry.path()).rdbuf()).str();
    ASSERT_FALSE(cache.empty()) << "no cache file written\n" << scan.output;

    const auto bundle = elementAttributes(cache, "VST3Cache");
    ASSERT_FALSE(bundle.empty()) << cache;
    EXPECT_EQ(bundle.at("module"), installed.bundlePath + "/Contents/" +
                                       zorvane::Install::bundleArchitecture() + "/" +
                                       scanCase.bundleName + ".so");
    const auto info = elementAttributes(cache, "VST3Info");
    ASSERT_FALSE(info.empty()) << cache;
    EXPECT_EQ(info.at("uid"), scanCase.uid);
    EXPECT_EQ(info.at("name"), scanCase.className);
    EXPECT_EQ(info.at("vendor"), "ZorvaneAudio");
    EXPECT_EQ(info.at("category"), "Fx");
    EXPECT_EQ(info.at("version"), "1.0.0");
    EXPECT_EQ(info.at("sdk-version"), "VST 3.7.12");
    EXPECT_EQ(info.at("n_inputs"), "2");
    EXPECT_EQ(info.at("n_outputs"), "2");
    EXPECT_EQ(info.at("n_midi_inputs"), "1");
    EXPECT_EQ(info.at("n_midi_outputs"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ArdourScannerCaseTest,
    ::testing::Values(
        // The test module: its second class fails to construct, which must not be fatal.
        ScanCase{"TestModule", "VST3TestGain", VST3_TEST_MODULE, "", "VST3 Test Gain",
                 "F2AEE70D00DE4F4E546573744761696E"},
        // The product module with the example product: name and ID come from its CSD.
        ScanCase{"Tremolo", "Tremolo", ZORVANE_MODULE,
                 (fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo").string(), "Tremolo",
                 "F2AEE70D00DE4F4E5A6F72765472656D"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

} // namespace
