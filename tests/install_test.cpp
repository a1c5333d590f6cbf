// Installing a product: bundle and product folder under a temporary home, name checks, and
// the refusal to replace what is there unless forced.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace zorvane::Install;

namespace
{

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unique to this process: other checkouts may run the same test at the same time.
        root = fs::temp_directory_path() /
               ("zorvane_install_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(root);
        writeFile(root / "build" / "Zorvane.so", "module bytes");
        // Put an hour back so that a copy stamped with the time of copying differs from the
        // original; the tests that compare write times rely on this gap.
        fs::last_write_time(root / "build" / "Zorvane.so",
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
        writeFile(root / "src" / "Echo" / "Echo.csd", "<CsoundSynthesizer/>");
        writeFile(root / "src" / "Echo" / "index.html", "<html/>");
        writeFile(root / "src" / "Echo" / "zorvane" / "widgets" / "rslider.js", "this.props = {}");
    }
    void TearDown() override { fs::remove_all(root); }

    // The product name and the source folder are chosen separately, so the Echo folder can be
    // installed as "Delay" or "Other". Nothing is checked here, which lets tests pass bad names
    // and missing folders. The force flag keeps its default, and callers that want to replace set
    // it themselves.
    Request request(const std::string& name, const std::string& folder = "Echo")
    {
        Request r;
        r.name = name;
        r.modulePath = (root / "build" / "Zorvane.so").string();
        r.productDir = (root / "src" / folder).string();
        r.home = (root / "home").string();
        return r;
    }

    // No half-built destination is ever left beside the real ones.
    bool noStagingLeft() const
    {
        // Staging is recognised by a leading dot in the entry's name. The ".vst3" folder is itself
        // a folder searched, not an entry, so it does not count. A destination that was never
        // created is skipped, because iterating a missing folder throws.
        for (const fs::path& dir :
             {root / "home" / ".vst3", root / "home" / "Library" / "ZorvaneAudio"})
            if (fs::exists(dir))
                for (const auto& entry : fs::directory_iterator(dir))
                    if (entry.path().filename().string().starts_with("."))
                        return false;
        return true;
    }

    fs::path root;
};

TEST_F(InstallTest, InstallsTheBundleAndTheProductFolder)
{
    const Result result = installProduct(request("Echo"));
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path home = root / "home";
    EXPECT_EQ(result.bundlePath, (home / ".vst3" / "Echo.vst3").string());
    // The module is built as Zorvane.so but must arrive under the product's name, below a folder
    // named for the architecture.
    const fs::path module = home / ".vst3/Echo.vst3/Contents" / bundleArchitecture() / "Echo.so";
    EXPECT_EQ(readFile(module), "module bytes");
    // Equal times show that the copy keeps the module's write time and is not stamped afresh.
    EXPECT_EQ(fs::last_write_time(module), fs::last_write_time(root / "build" / "Zorvane.so"));
    const fs::path product = home / "Library/ZorvaneAudio/Echo";
    EXPECT_EQ(result.productPath, product.string());
    EXPECT_EQ(readFile(product / "Echo.csd"), "<CsoundSynthesizer/>");
    EXPECT_EQ(readFile(product / "zorvane/widgets/rslider.js"), "this.props = {}");
    EXPECT_TRUE(noStagingLeft());
}

TEST_F(InstallTest, ALoneCsdTakesTheProductName)
{
    // The source folder holds one .csd, Echo.csd, which does not match the requested name. It is
    // renamed in the copy, so only Delay.csd may be present afterwards, and the module follows the
    // same name.
    const Result result = installProduct(request("Delay", "Echo"));
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path product = root / "home/Library/ZorvaneAudio/Delay";
    EXPECT_TRUE(fs::exists(product / "Delay.csd"));
    EXPECT_FALSE(fs::exists(product / "Echo.csd"));
    EXPECT_TRUE(
        fs::exists(root / "home/.vst3/Delay.vst3/Contents" / bundleArchitecture() / "Delay.so"));
}

TEST_F(InstallTest, RefusesNamesThatAreNotPlainFileNames)
{
    // Covers the empty name, the two special folder names, both kinds of slash and a control
    // character. Joined to a destination path, "../Echo" would otherwise climb out of the folder
    // meant for products.
    for (const std::string name : {"", ".", "..", "a/b", "../Echo", "a\\b", "line\nbreak"})
    {
        const Result result = installProduct(request(name));
        EXPECT_FALSE(result.ok) << name;
        EXPECT_NE(result.message.find("not a plain file name"), std::string::npos) << name;
    }
    // Not even the home folder exists, so the names were refused before anything was created.
    EXPECT_FALSE(fs::exists(root / "home"));
    // Blanks and dots inside a name are allowed; only "." and ".." as whole names are refused
    // above.
    EXPECT_TRUE(isPlainFileName("My Echo.v2"));
}

TEST_F(InstallTest, ReplacesAnInstalledProductOnlyWhenForced)
{
    ASSERT_TRUE(installProduct(request("Echo")).ok);
    // A second product beside the first, made from the same source folder, shows later that
    // forcing Echo leaves its neighbours alone.
    ASSERT_TRUE(installProduct(request("Other")).ok);
    const fs::path product = root / "home/Library/ZorvaneAudio/Echo";
    // The installed copy and the source are given different texts, so the file's content tells
    // whether the user's edit was kept or the new version was put in place.
    writeFile(product / "Echo.csd", "edited by the user");
    // This log exists only in the installed copy. It survives a forced install only if it is
    // carried over from the old folder, since the source has none to copy.
    writeFile(product / "Echo.log", "earlier runs\n");

    writeFile(root / "src" / "Echo" / "Echo.csd", "new version");
    Result again = installProduct(request("Echo"));
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.message.find("already exists"), std::string::npos);
    EXPECT_EQ(readFile(product / "Echo.csd"), "edited by the user");

    Request forced = request("Echo");
    forced.force = true;
    ASSERT_TRUE(installProduct(forced).ok);
    EXPECT_EQ(readFile(product / "Echo.csd"), "new version");
    EXPECT_EQ(readFile(product / "Echo.log"), "earlier runs\n"); // the product's history stays
    EXPECT_TRUE(fs::exists(root / "home/Library/ZorvaneAudio/Other/Other.csd"));
    EXPECT_TRUE(noStagingLeft());
}

TEST_F(InstallTest, ReportsMissingInputsAndLeavesNothingBehind)
{
    // Each request has one fault and is otherwise valid, so a failure points to that input.
    Request noModule = request("Echo");
    noModule.modulePath = (root / "build" / "missing.so").string();
    EXPECT_FALSE(installProduct(noModule).ok);

    Request noFolder = request("Echo", "Missing");
    EXPECT_FALSE(installProduct(noFolder).ok);

    // Two .csd files and neither is called Two.csd, so there is no single one to rename. The
    // message has to name the file that was looked for.
    writeFile(root / "src" / "Two" / "a.csd", "a");
    writeFile(root / "src" / "Two" / "b.csd", "b");
    const Result ambiguous = installProduct(request("Two", "Two"));
    EXPECT_FALSE(ambiguous.ok);
    EXPECT_NE(ambiguous.message.find("Two.csd"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "home/.vst3/Two.vst3"));
    EXPECT_FALSE(fs::exists(root / "home/Library/ZorvaneAudio/Two"));
    EXPECT_TRUE(noStagingLeft());
}

TEST_F(InstallTest, BundleCarriesTheProductAndReplacesAnEarlierOne)
{
    const fs::path out = root / "out";
    // An earlier bundle with a file the new product no longer has.
    writeFile(out / "Delay.vst3" / "Contents" / "Resources" / "Delay" / "old.js", "old");
    // The author's log stays behind.
    writeFile(root / "src" / "Echo" / "Echo.log", "Zorvane INFO: a run of the author's");
    // The force flag is not set, yet the earlier bundle is replaced: bundling differs here from
    // installing, which refuses an existing product.
    const Result result = bundleProduct(request("Delay", "Echo"), out.string());
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path bundle = out / "Delay.vst3";
    EXPECT_EQ(result.bundlePath, bundle.string());
    // The path reported must be the one bundledProductPathFor works out from the bundle's path and
    // the product name, so the two have to change together.
    EXPECT_EQ(result.productPath, bundledProductPathFor(bundle.string(), "Delay"));
    const fs::path module = bundle / "Contents" / bundleArchitecture() / "Delay.so";
    EXPECT_EQ(readFile(module), "module bytes");
    EXPECT_EQ(fs::last_write_time(module), fs::last_write_time(root / "build" / "Zorvane.so"));
    const fs::path product = bundle / "Contents" / "Resources" / "Delay";
    EXPECT_EQ(readFile(product / "Delay.csd"), "<CsoundSynthesizer/>");
    EXPECT_EQ(readFile(product / "zorvane/widgets/rslider.js"), "this.props = {}");
    EXPECT_FALSE(fs::exists(product / "old.js"));
    EXPECT_FALSE(fs::exists(product / "Echo.log"));
    EXPECT_TRUE(fs::exists(product / "index.html"));
    EXPECT_FALSE(fs::exists(root / "home")) << "a bundle installs nothing";
    // Stricter than noStagingLeft: any entry besides the bundle fails, whether or not its name
    // starts with a dot.
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename(), "Delay.vst3") << "staging left behind";
}

TEST_F(InstallTest, BundleRefusesWhatCannotBeBundled)
{
    struct Case
    {
        const char* label;
        Request request;
        fs::path out;
    };
    Request noModule = request("Echo");
    noModule.modulePath = (root / "build" / "missing.so").string();
    // The last two cases put the output in the product folder, where the bundle would become part
    // of the tree being copied into it. The "build" folder does not exist yet, so the check has to
    // work on paths that are not there.
    const Case cases[] = {
        {"no module", noModule, root / "out"},
        {"no product folder", request("Echo", "Missing"), root / "out"},
        {"a path as name", request("a/b"), root / "out"},
        {"inside the product folder", request("Echo"), root / "src" / "Echo" / "build"},
        {"the product folder itself", request("Echo"), root / "src" / "Echo"},
    };
    for (const Case& c : cases)
    {
        const Result result = bundleProduct(c.request, c.out.string());
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_FALSE(result.message.empty()) << c.label;
        EXPECT_FALSE(fs::exists(c.out / "Echo.vst3")) << c.label;
    }
}

TEST(InstallHome, FollowsHome)
{
    const char* previous = std::getenv("HOME");
    // Copied into a string because setenv may invalidate the pointer getenv returned. After that,
    // the pointer serves only to tell an unset HOME from an empty one, so that the right state is
    // put back.
    const std::string saved = previous ? previous : "";
    setenv("HOME", "/tmp/some home", 1);
    // A non-fatal check, so HOME is restored below even when the comparison fails.
    EXPECT_EQ(homeDirectory(), "/tmp/some home");
    if (previous)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
