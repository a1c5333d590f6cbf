// `zorvane check` reads every file as the plug-in does: another installed product's CSD that
// is a FIFO does not hang it, a CSD the plug-in refuses for its size is an error, and a
// product of 100,000 widgets is checked (its lines found without rescanning the file).
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using testing::HasSubstr;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;

class CheckFileRules : public testing::Test
{
protected:
    void SetUp() override
    {
        home = scratch.path() / "home";
        fs::create_directories(home);
        ASSERT_EQ(tool("new Echo --in " + shellQuoted(scratch.path().string())).status, 0);
    }
    ToolRun tool(const std::string& arguments) const
    {
        return runTool(arguments, scratch.path(), {{"HOME", home.string()}});
    }
    ToolRun check() const { return tool("check " + shellQuoted(product().string())); }
    fs::path product() const { return scratch.path() / "Echo"; }
    fs::path csd() const { return product() / "Echo.csd"; }

    TemporaryFolder scratch;
    fs::path home;
};

TEST_F(CheckFileRules, AnotherInstalledProductsFifoIsPassedOver)
{
    const fs::path other = home / "Library" / "ZorvaneAudio" / "Other";
    fs::create_directories(other);
    ASSERT_EQ(::mkfifo((other / "Other.csd").c_str(), 0600), 0);
    const ToolRun result = check();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST_F(CheckFileRules, ACsdThePluginRefusesIsAnError)
{
    // Sparse: 200 MB long without being written.
    fs::resize_file(csd(), std::uintmax_t{200} << 20);
    const ToolRun result = check();
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out + result.err, HasSubstr("cannot be read: larger than"));
}

TEST_F(CheckFileRules, AHundredThousandWidgetsAreChecked)
{
#ifdef __SANITIZE_ADDRESS__
    // Csound reads a CSD of this size in minutes under the sanitizer's allocator (in
    // milliseconds otherwise), beyond the compile limit: what is measured here is the check's
    // own scaling, which the plain build runs.
    GTEST_SKIP() << "the plain build checks 100,000 widgets";
#endif
    std::string text;
    {
        std::ifstream in(csd());
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t end = text.find("</Zorvane>");
    const size_t close = text.rfind(']', end);
    ASSERT_NE(close, std::string::npos);
    std::string sliders;
    for (int i = 0; i < 100000; ++i)
        sliders += ",\n{\"type\": \"hslider\", \"channel\": \"s" + std::to_string(i) +
                   "\", \"automatable\": 0}";
    text.insert(close, sliders);
    std::ofstream(csd()) << text;
    const ToolRun result = check();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Echo: no problems found"));
}

} // namespace
