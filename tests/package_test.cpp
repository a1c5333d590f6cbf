// `zorvane package`: the Debian package of a product, read back with dpkg-deb: its control
// fields come from the form and from what the module and its editor helper link against, and
// it holds the self-contained bundles as /usr/lib/vst3/NAME.vst3 and /usr/lib/lv2/NAME.lv2 and
// nothing else. (Installing it is tested with Ardour, in ardour_host_test.)
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::CommandResult;
using zorvane_test::quoted;
using zorvane_test::runCommand;
using zorvane_test::runTool;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;
using zorvane_test::writeText;

// Gives a minimal stereo pass-through product. formKeys is pasted into the form's JSON right after
// pluginId, so it must be empty or begin with a comma.
std::string productCsd(const std::string& formKeys)
{
    return "<CsoundSynthesizer>\n<Zorvane>\n[{\"type\": \"form\", \"pluginId\": \"Pack\"" +
           formKeys +
           "}]\n</Zorvane>\n<CsInstruments>\nnchnls = 2\n0dbfs = 1\ninstr 1\n  aL, aR ins\n"
           "  outs aL, aR\nendin\n</CsInstruments>\n<CsScore>\ni 1 0 z\n</CsScore>\n"
           "</CsoundSynthesizer>\n";
}

// Gives each test a scratch folder that holds the product, the tool's output and its HOME, so runs
// don't touch the user's own home folder. Tests are skipped where dpkg-deb is missing.
class ZorvanePackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (runCommand("command -v dpkg-deb").status != 0)
            GTEST_SKIP() << "dpkg-deb is not installed";
        fs::create_directories(home());
    }

    fs::path home() const { return scratch.path() / "home"; }
    // The space in the name matters: paths must be quoted for the shell, and the package becomes
    // zorvane-big-echo while the bundles keep "Big Echo".
    fs::path product() const { return scratch.path() / "src" / "Big Echo"; }

    // Writes the sources anew on every call, so one test can package the same product with
    // different form keys. extra is appended to the command as it is and needs its own leading
    // space.
    ToolRun package(const std::string& formKeys, const std::string& extra = "") const
    {
        writeText(product() / "Big Echo.csd", productCsd(formKeys));
        writeText(product() / "index.html", "<html></html>\n");
        return runTool("package " + quoted(product().string()) + " --out " +
                           quoted((scratch.path() / "out").string()) + extra,
                       scratch.path(), {{"HOME", home().string()}});
    }

    // The one .deb written, or an empty path.
    fs::path written() const
    {
        std::vector<fs::path> debs;
        // With the error code, a missing out folder yields no entries instead of throwing, so a
        // refused run gives an empty path. Two packages give one as well.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(scratch.path() / "out", ec))
            if (entry.path().extension() == ".deb")
                debs.push_back(entry.path());
        return debs.size() == 1 ? debs.front() : fs::path();
    }

    TemporaryFolder scratch;
};

// Reads one control field back through dpkg-deb and strips the line breaks at its end, so that
// values can be compared exactly.
std::string field(const fs::path& deb, const std::string& name)
{
    std::string value = runCommand("dpkg-deb -f " + quoted(deb.string()) + " " + name).output;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// Packages a product with version and author set, then checks the file name, the control fields
// and every path in the archive.
TEST_F(ZorvanePackage, ControlFieldsAndContents)
{
    const ToolRun made =
        package(", \"version\": \"2.1.0~rc1\", \"author\": \"Ann Author <ann@example.org>\"");
    ASSERT_EQ(made.status, 0) << made.err;
    // The output ends in a line break, which the substr calls below cut off: "amd64\n" becomes
    // "amd64".
    const std::string machine = runCommand("dpkg --print-architecture").output;
    const fs::path deb = written();
    ASSERT_FALSE(deb.empty()) << made.out;
    EXPECT_EQ(deb.filename().string(),
              "zorvane-big-echo_2.1.0~rc1_" + machine.substr(0, machine.find('\n')) + ".deb");
    EXPECT_NE(made.out.find("installs: /usr/lib/vst3/Big Echo.vst3"), std::string::npos)
        << made.out;
    EXPECT_NE(made.out.find("installs: /usr/lib/lv2/Big Echo.lv2"), std::string::npos) << made.out;

    EXPECT_EQ(field(deb, "Package"), "zorvane-big-echo");
    EXPECT_EQ(field(deb, "Version"), "2.1.0~rc1");
    EXPECT_EQ(field(deb, "Maintainer"), "Ann Author <ann@example.org>");
    EXPECT_EQ(field(deb, "Architecture"), machine.substr(0, machine.find('\n')));
    EXPECT_NE(field(deb, "Description").find("Big Echo"), std::string::npos);
    // stoul throws when the field is missing or not a number, which fails the test too.
    EXPECT_GT(std::stoul(field(deb, "Installed-Size")), 0u);
    // What the module and its helper link against, each by the package that ships it.
    const std::string depends = field(deb, "Depends");
    // Searched as parts of the field, so version suffixes in package names and version constraints
    // don't matter.
    for (const char* needed : {"libcsound64", "libsndfile1", "libsoxr0", "libwebkit2gtk", "libc6"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;

    // Everything lies in a bundle (or is one of their parent folders), owned by root and
    // readable by every user.
    const CommandResult contents = runCommand("dpkg-deb -c " + quoted(deb.string()));
    ASSERT_EQ(contents.status, 0) << contents.output;
    // The listing writes paths with a leading "./" and folders with a trailing slash, so these
    // prefixes match the bundle folders themselves and all they contain.
    const std::string bundle = "./usr/lib/vst3/Big Echo.vst3/";
    const std::string lv2 = "./usr/lib/lv2/Big Echo.lv2/";
    const std::vector<std::string> parents = {"./", "./usr/", "./usr/lib/", "./usr/lib/vst3/",
                                              "./usr/lib/lv2/"};
    std::vector<std::string> paths;
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);)
    {
        // The path is the rest of the line from " ./" on. Splitting at blanks would break it,
        // since "Big Echo" contains one; the + 1 drops the blank before the dot.
        const size_t start = line.find(" ./");
        ASSERT_NE(start, std::string::npos) << line;
        const std::string path = line.substr(start + 1);
        paths.push_back(path);
        EXPECT_TRUE(path.starts_with(bundle) || path.starts_with(lv2) ||
                    std::find(parents.begin(), parents.end(), path) != parents.end())
            << path;
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
        // The line starts with the mode, such as "-rw-r--r--": the type at 0, owner at 1 to 3,
        // group at 4 to 6, and others from 7.
        EXPECT_EQ(line[7], 'r') << "not readable by others: " << line;
    }
    // Looked up as whole paths. Each bundle has to bring its own module, editor helper and product
    // files, since neither may rely on the other.
    for (const std::string& shipped :
         {bundle + "Contents/x86_64-linux/Big Echo.so",
          bundle + "Contents/x86_64-linux/zorvane-webview",
          bundle + "Contents/Resources/Big Echo/Big Echo.csd",
          bundle + "Contents/Resources/Big Echo/index.html", lv2 + "Big Echo.so",
          lv2 + "zorvane-webview", lv2 + "manifest.ttl", lv2 + "Big Echo.ttl",
          lv2 + "Resources/Big Echo/Big Echo.csd"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), shipped), paths.end()) << shipped << "\n"
                                                                               << contents.output;
}

// First a form without version and author, then three forms the tool must refuse with status 1, a
// one-line message and no package.
TEST_F(ZorvanePackage, DefaultsAndRefusals)
{
    // Without a version or an author: 1.0.0 by ZorvaneAudio.
    const ToolRun plain = package("");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_FALSE(written().empty());
    EXPECT_EQ(field(written(), "Version"), "1.0.0");
    EXPECT_EQ(field(written(), "Maintainer"), "ZorvaneAudio");
    // The package just made has to go, or written() would still find it after the refusals and the
    // check for an empty path would fail.
    fs::remove_all(scratch.path() / "out");

    // formKeys goes into the form as in package(); message is a part of the expected error text.
    struct Case
    {
        std::string formKeys;
        std::string message;
    };
    // The doubled backslash leaves \n as a JSON escape, so the form's value holds a real line
    // break. Written to the control file as it is, the text after it would start a Depends field
    // of its own.
    const Case cases[] = {
        {", \"version\": \"v2\"", "the form's \"version\" v2 is not a Debian version"},
        {", \"version\": \"1.0\\nDepends: evil\"", "is not a Debian version"},
        {", \"author\": \"Ann\\nDepends: evil\"", "the form's \"author\" spans several lines"},
    };
    for (const Case& c : cases)
    {
        const ToolRun refused = package(c.formKeys);
        EXPECT_EQ(refused.status, 1) << c.formKeys;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        // Exactly one line, also for the values that contain a line break themselves.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_TRUE(written().empty()) << c.formKeys;
    }
}

} // namespace
