// A real host: Ardour's VST 3 scanner indexes an installed bundle of our module. Skips only
// when Ardour is not installed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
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

// The environment of a host process: our HOME, Ardour's libraries, and, when this build is
// instrumented, the sanitizer runtimes the module needs loaded first.
std::string hostEnvironment(const fs::path& home, const fs::path& tool)
{
    std::string env = "env HOME=" + quoted(home.string()) +
                      " LD_LIBRARY_PATH=" + quoted(tool.parent_path().string());
    const std::string preload = VST3_HOST_PRELOAD;
    if (!preload.empty())
        env += " LD_PRELOAD=" + quoted(preload) + " ASAN_OPTIONS=detect_leaks=0";
    return env;
}

std::map<std::string, std::string> attributes(const std::string& element)
{
    std::map<std::string, std::string> values;
    const std::regex attribute("([a-z_-]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(element.begin(), element.end(), attribute), end; it != end; ++it)
        values[(*it)[1]] = (*it)[2];
    return values;
}

class ArdourScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() /
               ("zorvane_ardour_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home / "product");
        std::ofstream(home / "product" / "VST3TestGain.csd") << "<CsoundSynthesizer/>\n";
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;
};

TEST_F(ArdourScannerTest, IndexesTheInstalledBundle)
{
    const auto scanner = findArdourTool("ardour-vst3-scanner");
    if (!scanner)
        GTEST_SKIP() << "Ardour's ardour-vst3-scanner is not installed (Debian package ardour)";

    zorvane::Install::Request request;
    request.name = "VST3TestGain";
    request.modulePath = VST3_TEST_MODULE;
    request.productDir = (home / "product").string();
    request.home = home.string();
    const auto installed = zorvane::Install::installProduct(request);
    ASSERT_TRUE(installed.ok) << installed.message;

    const CommandResult scan = run(hostEnvironment(home, *scanner) + " " + quoted(scanner->string()) +
                         " -f " + quoted(installed.bundlePath));
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("Found Plugin: VST3 Test Gain"), std::string::npos) << scan.output;
    // The class that fails to construct is reported, not fatal.
    EXPECT_EQ(scan.output.find("Found Plugin: VST3 Test Broken"), std::string::npos);

    std::string cache;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache", ec))
        if (entry.path().extension() == ".v3i")
            cache = (std::stringstream() << std::ifstream(entry.path()).rdbuf()).str();
    ASSERT_FALSE(cache.empty()) << "no cache file written\n" << scan.output;

    std::smatch match;
    ASSERT_TRUE(std::regex_search(cache, match, std::regex("<VST3Cache[^>]*>"))) << cache;
    const auto bundle = attributes(match[0]);
    EXPECT_EQ(bundle.at("module"), installed.bundlePath + "/Contents/" +
                                       zorvane::Install::bundleArchitecture() + "/VST3TestGain.so");
    ASSERT_TRUE(std::regex_search(cache, match, std::regex("<VST3Info[^>]*>"))) << cache;
    const auto info = attributes(match[0]);
    EXPECT_EQ(info.at("uid"), "F2AEE70D00DE4F4E546573744761696E");
    EXPECT_EQ(info.at("name"), "VST3 Test Gain");
    EXPECT_EQ(info.at("vendor"), "ZorvaneAudio");
    EXPECT_EQ(info.at("category"), "Fx");
    EXPECT_EQ(info.at("version"), "1.0.0");
    EXPECT_EQ(info.at("sdk-version"), "VST 3.7.12");
    EXPECT_EQ(info.at("n_inputs"), "2");
    EXPECT_EQ(info.at("n_outputs"), "2");
    EXPECT_EQ(info.at("n_midi_inputs"), "1");
    EXPECT_EQ(info.at("n_midi_outputs"), "1");
}

} // namespace
