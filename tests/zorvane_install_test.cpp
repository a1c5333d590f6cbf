// `zorvane install`: a product folder into a temporary HOME's ~/.vst3 and resource directory,
// under its own name or another, never over existing files unless forced.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::readText;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;
using zorvane_test::writeText;

// Runs the install command through runTool and checks its exit status, its two output streams and
// the files it leaves behind. SetUp lays out a module, a minimal product and an empty home side by
// side in one scratch folder. A test builds its arguments with withModule, passes them to install,
// which points HOME at that home, and looks up the results through bundleModule and
// installedProduct. The home lasts for the whole test, so a second install meets what the first
// one left.
class ZorvaneInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = scratch.path() / "build" / "Zorvane.so";
        // This text is what the tests look for at the module's installed path; reading the same
        // bytes back proves the copy.
        writeText(module, "module bytes");
        product = scratch.path() / "src" / "Echo";
        writeText(product / "Echo.csd", "<CsoundSynthesizer></CsoundSynthesizer>\n");
        writeText(product / "index.html", "<html></html>\n");
        writeText(product / "zorvane" / "widgets" / "form.js",
                  "this.props = {\"type\": \"form\"};\n");
        home = scratch.path() / "home";
        fs::create_directories(home);
    }

    ToolRun install(const std::string& arguments,
                    std::map<std::string, std::string> environment = {}) const
    {
        // emplace keeps an existing entry, so a HOME given by the test would win over this one.
        environment.emplace("HOME", home.string());
        return runTool("install " + arguments, scratch.path(), environment);
    }

    std::string withModule(const std::string& arguments) const
    {
        // The module goes last, so the arguments may already carry a folder and options such as
        // --force.
        return arguments + " --module " + shellQuoted(module.string());
    }

    fs::path bundleModule(const std::string& name) const
    {
        // For the name Delay this is .vst3/Delay.vst3/Contents/x86_64-linux/Delay.so: the name
        // appears in both the bundle folder and the module file. The architecture is fixed here,
        // so these expectations hold for that platform alone.
        return home / ".vst3" / (name + ".vst3") / "Contents" / "x86_64-linux" / (name + ".so");
    }
    fs::path installedProduct(const std::string& name) const
    {
        return home / "Library" / "ZorvaneAudio" / name;
    }

    TemporaryFolder scratch;
    fs::path module;
    fs::path product;
    fs::path home;
};

TEST_F(ZorvaneInstall, InstallsBundleAndProductFolder)
{
    const ToolRun result = install(withModule(shellQuoted(product.string())));
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole text is compared, so line order and indentation count, and a line for an LV2
    // bundle would fail the test.
    EXPECT_EQ(result.out, "installed Echo\n  bundle:  " + (home / ".vst3" / "Echo.vst3").string() +
                              "\n  product: " + installedProduct("Echo").string() + "\n");
    EXPECT_EQ(readText(bundleModule("Echo")), "module bytes");
    EXPECT_EQ(readText(installedProduct("Echo") / "Echo.csd"), readText(product / "Echo.csd"));
    EXPECT_TRUE(fs::is_regular_file(installedProduct("Echo") / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(installedProduct("Echo") / "zorvane" / "widgets" / "form.js"));
}

TEST_F(ZorvaneInstall, OtherNameRenamesBundleModuleAndCsd)
{
    const ToolRun result = install(withModule(shellQuoted(product.string()) + " --name Delay"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readText(bundleModule("Delay")), "module bytes");
    EXPECT_EQ(readText(installedProduct("Delay") / "Delay.csd"), readText(product / "Echo.csd"));
    EXPECT_FALSE(fs::exists(installedProduct("Delay") / "Echo.csd"));
    EXPECT_FALSE(fs::exists(installedProduct("Echo")));
}

// A folder whose CSD is not named after it installs under the CSD's name.
TEST_F(ZorvaneInstall, FolderNamedOtherwiseTakesItsCsdsName)
{
    const fs::path folder = scratch.path() / "work in progress";
    fs::create_directories(folder);
    // The target exists, so the contents of product land directly in it; without the recursive
    // option the zorvane subfolder would be left out. The spaces in the folder's name also put the
    // quoting to use.
    fs::copy(product, folder, fs::copy_options::recursive);
    const ToolRun result = install(withModule(shellQuoted(folder.string())));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(installedProduct("Echo") / "Echo.csd"));
}

TEST_F(ZorvaneInstall, ReplacesOnlyWhenForced)
{
    ASSERT_EQ(install(withModule(shellQuoted(product.string()))).status, 0);
    // Changing the source after the first install makes the installed CSD tell whether a later run
    // copied it.
    writeText(product / "Echo.csd", "<CsoundSynthesizer>changed</CsoundSynthesizer>\n");

    const ToolRun refused = install(withModule(shellQuoted(product.string())));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // with the newline count below it asks for a single line of error text.
    EXPECT_EQ(refused.err.rfind("zorvane: ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_EQ(readText(installedProduct("Echo") / "Echo.csd"),
              "<CsoundSynthesizer></CsoundSynthesizer>\n");

    const ToolRun forced = install(withModule(shellQuoted(product.string()) + " --force"));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readText(installedProduct("Echo") / "Echo.csd"),
              "<CsoundSynthesizer>changed</CsoundSynthesizer>\n");
}

// These tests' module is no shared object: it installs for VST 3 hosts, and says why there is
// no LV2 bundle. An LV2 bundle of the name is an earlier install like the others.
TEST_F(ZorvaneInstall, ModuleWithoutAnLv2FormInstallsWithoutItsBundle)
{
    const fs::path lv2 = home / ".lv2" / "Echo.lv2";
    const ToolRun result = install(withModule(shellQuoted(product.string())));
    ASSERT_EQ(result.status, 0) << result.err;
    // Compared only up to the opening bracket, as the reason that follows is not fixed by this
    // test.
    EXPECT_EQ(result.err.rfind("zorvane: warning: no LV2 bundle: the module " + module.string() +
                                   " has no LV2 form (",
                               0),
              0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out.find("lv2:"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(lv2));
    EXPECT_FALSE(fs::exists(home / ".lv2" / ".Echo.lv2.installing"));

    // With the other two targets gone, the LV2 folder is the only thing left that can cause the
    // refusal.
    fs::remove_all(home / ".vst3");
    fs::remove_all(home / "Library");
    writeText(lv2 / "manifest.ttl", "an earlier install's\n");
    const ToolRun refused = install(withModule(shellQuoted(product.string())));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "zorvane: " + lv2.string() + " already exists; install with force to replace it\n");
    // The refusal has to come before the bundle is written, or a half-finished install would
    // remain.
    EXPECT_FALSE(fs::exists(bundleModule("Echo")));

    // Forced, the earlier LV2 bundle goes: it would describe another product than the one
    // now installed.
    const ToolRun forced = install(withModule(shellQuoted(product.string()) + " --force"));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("; removed the earlier " + lv2.string()), std::string::npos)
        << forced.err;
    EXPECT_FALSE(fs::exists(lv2));
    EXPECT_TRUE(fs::is_regular_file(bundleModule("Echo")));
}

TEST_F(ZorvaneInstall, ModuleFromTheEnvironment)
{
    const ToolRun result =
        install(shellQuoted(product.string()), {{"ZORVANE_MODULE", module.string()}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readText(bundleModule("Echo")), "module bytes");
}

TEST_F(ZorvaneInstall, FailuresExitWithOneLineReason)
{
    const std::string missingModule = (scratch.path() / "none.so").string();
    struct Case
    {
        std::string arguments;
        int status;
        std::string err;
    };
    // Status 2 goes with command lines that are themselves wrong (no folder, an empty name, an
    // unknown option), status 1 with well-formed ones that cannot be carried out. The name a/b is
    // of the second kind: it is present, but the slash makes it more than one path component.
    const Case cases[] = {
        {"", 2, "zorvane: install takes exactly one product folder (try zorvane install --help)"},
        {withModule(shellQuoted(product.string()) + " --name a/b"), 1,
         "zorvane: \"a/b\" is not a plain file name"},
        {withModule(shellQuoted(product.string()) + " --name ''"), 2,
         "zorvane: install: --name needs a non-empty name"},
        {withModule(shellQuoted((scratch.path() / "nowhere").string())), 1,
         "zorvane: no such file or folder: " + (scratch.path() / "nowhere").string()},
        {shellQuoted(product.string()) + " --module " + shellQuoted(missingModule), 1,
         "zorvane: no plug-in module found (looked at " + missingModule +
             "); build it or pass --module PATH"},
        {withModule(shellQuoted(product.string()) + " --frob"), 2,
         "zorvane: install: unknown option --frob (try zorvane install --help)"},
    };
    for (const auto& c : cases)
    {
        const ToolRun result = install(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.err, c.err + "\n") << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
    }
    // All cases shared one home, so a single check here shows that none of them left a bundle or
    // product folder.
    EXPECT_FALSE(fs::exists(home / ".vst3"));
    EXPECT_FALSE(fs::exists(home / "Library"));
}

} // namespace
