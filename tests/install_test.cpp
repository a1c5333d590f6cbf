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

// A path that cannot be opened reads as an empty string, not as an error, so comparing the result
// with some non-empty text also proves that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the missing parent folders first and replaces the content of a file already there. The
// temporary stream closes at the end of its statement, so the bytes are written out before the
// next line of a test looks at the file.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class InstallTest : public ::testing::Test
{
protected:
    // Lays out a small build folder and a product folder named Echo for a test to install from.
    // The home folder is left unmade, so that a test can show by its absence that nothing was
    // installed.
    void SetUp() override
    {
        // Unique to this process: other checkouts may run the same test at the same time.
        root = fs::temp_directory_path() /
               ("zorvane_install_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // An earlier run that ended before TearDown may have left a folder under the same process
        // number; its files would count as installed here.
        fs::remove_all(root);
        writeFile(root / "build" / "Zorvane.so", "module bytes");
        // Set an hour back so that the time of a copy tells something: a copy stamped when it was
        // made would differ from the source by that hour and fail the comparisons of
        // last_write_time.
        fs::last_write_time(root / "build" / "Zorvane.so",
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
        writeFile(root / "src" / "Echo" / "Echo.csd", "<CsoundSynthesizer/>");
        writeFile(root / "src" / "Echo" / "index.html", "<html/>");
        writeFile(root / "src" / "Echo" / "zorvane" / "widgets" / "rslider.js", "this.props = {}");
    }
    void TearDown() override { fs::remove_all(root); }

    // The name is what the product is installed as, the folder is where it is taken from. With
    // "Delay" and "Echo" the two differ, which is how the tests see Echo.csd arrive as Delay.csd.
    // Neither force nor an LV2 describer is set here; a test that needs one sets it on the
    // returned request.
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
        // A staging folder is told by the leading dot of its name. The entries inside these
        // folders are looked at, not the folders' own names, so .vst3 and .lv2 themselves do not
        // count. A folder that does not exist holds no staging and is passed over.
        for (const fs::path& dir : {root / "home" / ".vst3", root / "home" / ".lv2",
                                    root / "home" / "Library" / "ZorvaneAudio"})
            if (fs::exists(dir))
                for (const auto& entry : fs::directory_iterator(dir))
                    if (entry.path().filename().string().starts_with("."))
                        return false;
        return true;
    }

    // The temporary folder that holds build, src, home and out of one test. SetUp names it and
    // TearDown removes it with all that is in it.
    fs::path root;
};

TEST_F(InstallTest, InstallsTheBundleAndTheProductFolder)
{
    const Result result = installProduct(request("Echo"));
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path home = root / "home";
    EXPECT_EQ(result.bundlePath, (home / ".vst3" / "Echo.vst3").string());
    // The module sits in a folder named for the architecture and carries the product's name, not
    // the name it was built under: Zorvane.so becomes Echo.so.
    const fs::path module = home / ".vst3/Echo.vst3/Contents" / bundleArchitecture() / "Echo.so";
    EXPECT_EQ(readFile(module), "module bytes");
    EXPECT_EQ(fs::last_write_time(module), fs::last_write_time(root / "build" / "Zorvane.so"));
    const fs::path product = home / "Library/ZorvaneAudio/Echo";
    EXPECT_EQ(result.productPath, product.string());
    EXPECT_EQ(readFile(product / "Echo.csd"), "<CsoundSynthesizer/>");
    // A file three levels down shows that the product folder is copied with its subfolders.
    EXPECT_EQ(readFile(product / "zorvane/widgets/rslider.js"), "this.props = {}");
    EXPECT_TRUE(noStagingLeft());
}

// The folder holds a single CSD named after the folder, Echo.csd. Installed as Delay it must be
// renamed, not copied beside a second file, so the old name has to be gone too.
TEST_F(InstallTest, ALoneCsdTakesTheProductName)
{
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
    // Covers the empty name, the two folder names that mean "here" and "above", both kinds of path
    // separator and a control character.
    for (const std::string name : {"", ".", "..", "a/b", "../Echo", "a\\b", "line\nbreak"})
    {
        const Result result = installProduct(request(name));
        EXPECT_FALSE(result.ok) << name;
        EXPECT_NE(result.message.find("not a plain file name"), std::string::npos) << name;
    }
    // The name is refused before a folder is made: not even the home folder has come into being
    // after seven attempts.
    EXPECT_FALSE(fs::exists(root / "home"));
    // The check is no stricter than it needs to be: a space and a dot within the name are
    // accepted.
    EXPECT_TRUE(isPlainFileName("My Echo.v2"));
}

TEST_F(InstallTest, ReplacesAnInstalledProductOnlyWhenForced)
{
    ASSERT_TRUE(installProduct(request("Echo")).ok);
    // A second product from the same source folder, as a bystander: the forced install of Echo
    // further down must leave it in place.
    ASSERT_TRUE(installProduct(request("Other")).ok);
    const fs::path product = root / "home/Library/ZorvaneAudio/Echo";
    // Marks the installed copy with text the source does not have, so that the refused install can
    // be shown to have left it untouched.
    writeFile(product / "Echo.csd", "edited by the user");
    writeFile(product / "Echo.log", "earlier runs\n");

    // The source now differs from both the first install and the user's edit, so the content found
    // later tells which of the three is in place.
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

// The logs the author's own runs (a preview, say) left in the folder are not the installed
// product's: they never go with it, and those of the installed product's runs stay.
TEST_F(InstallTest, NeverCarriesTheLogsOfTheAuthorsFolder)
{
    const fs::path product = root / "home/Library/ZorvaneAudio/Echo";
    struct Case
    {
        std::string name;
        bool installedBefore; // with logs of the installed product's runs
    };
    for (const Case& c : {Case{"first install", false}, Case{"forced over an install", true}})
    {
        SCOPED_TRACE(c.name);
        // Each case starts without an install. The source folder is not reset, so from the second
        // case on it already holds the author's logs when the first install is made.
        fs::remove_all(root / "home");
        if (c.installedBefore)
        {
            ASSERT_TRUE(installProduct(request("Echo")).ok);
            writeFile(product / "Echo.log", "installed runs\n");
            writeFile(product / "Echo.old.log", "older installed runs\n");
        }
        // The author's logs have the very names the installed product's logs have, so a plain copy
        // of the folder would overwrite those.
        writeFile(root / "src" / "Echo" / "Echo.log", "the author's runs\n");
        writeFile(root / "src" / "Echo" / "Echo.old.log", "the author's older runs\n");
        // Force is set in both cases. With nothing installed yet it must be accepted all the same
        // and change nothing about which logs are carried.
        Request forced = request("Echo");
        forced.force = true;
        ASSERT_TRUE(installProduct(forced).ok);
        if (c.installedBefore)
        {
            EXPECT_EQ(readFile(product / "Echo.log"), "installed runs\n");
            EXPECT_EQ(readFile(product / "Echo.old.log"), "older installed runs\n");
        }
        else
        {
            EXPECT_FALSE(fs::exists(product / "Echo.log"));
            EXPECT_FALSE(fs::exists(product / "Echo.old.log"));
        }
        // Leaving the logs out must not mean removing them from the author's own folder.
        EXPECT_EQ(readFile(root / "src" / "Echo" / "Echo.log"), "the author's runs\n");
    }

    // A preview logs where the installed product will before there is one: that is no install
    // to be forced over, and its log stays.
    fs::remove_all(root / "home");
    // The product folder now exists but holds a log alone. The install that follows has no force
    // set and must still succeed, so the folder's existence by itself does not make an earlier
    // install.
    writeFile(product / "Echo.log", "a preview's runs\n");
    ASSERT_TRUE(installProduct(request("Echo")).ok);
    EXPECT_EQ(readFile(product / "Echo.log"), "a preview's runs\n");
    EXPECT_FALSE(installProduct(request("Echo")).ok) << "now it is installed";
}

TEST_F(InstallTest, ReportsMissingInputsAndLeavesNothingBehind)
{
    Request noModule = request("Echo");
    noModule.modulePath = (root / "build" / "missing.so").string();
    EXPECT_FALSE(installProduct(noModule).ok);

    Request noFolder = request("Echo", "Missing");
    EXPECT_FALSE(installProduct(noFolder).ok);

    // Two CSDs, neither named after the product, leave no way to choose one. The message has to
    // name Two.csd, the file that would settle it.
    writeFile(root / "src" / "Two" / "a.csd", "a");
    writeFile(root / "src" / "Two" / "b.csd", "b");
    const Result ambiguous = installProduct(request("Two", "Two"));
    EXPECT_FALSE(ambiguous.ok);
    EXPECT_NE(ambiguous.message.find("Two.csd"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "home/.vst3/Two.vst3"));
    EXPECT_FALSE(fs::exists(root / "home/Library/ZorvaneAudio/Two"));
    // Looks over the destinations after all three failures, the missing module and the missing
    // folder included.
    EXPECT_TRUE(noStagingLeft());
}

TEST_F(InstallTest, BundleCarriesTheProductAndReplacesAnEarlierOne)
{
    const fs::path out = root / "out";
    // An earlier bundle with a file the new product no longer has.
    writeFile(out / "Delay.vst3" / "Contents" / "Resources" / "Delay" / "old.js", "old");
    // The author's log stays behind.
    writeFile(root / "src" / "Echo" / "Echo.log", "Zorvane INFO: a run of the author's");
    // No force is set although out already holds a Delay.vst3: unlike an install, a bundle
    // replaces the earlier one without being asked to.
    const Result result = bundleProduct(request("Delay", "Echo"), out.string());
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path bundle = out / "Delay.vst3";
    EXPECT_EQ(result.bundlePath, bundle.string());
    // Ties the path reported to the helper that computes it; the checks below spell the same
    // folder out by hand, so the two cannot drift apart unseen.
    EXPECT_EQ(result.productPath, bundledProductPathFor(bundle.string(), "Delay"));
    const fs::path module = bundle / "Contents" / bundleArchitecture() / "Delay.so";
    EXPECT_EQ(readFile(module), "module bytes");
    EXPECT_EQ(fs::last_write_time(module), fs::last_write_time(root / "build" / "Zorvane.so"));
    const fs::path product = bundle / "Contents" / "Resources" / "Delay";
    EXPECT_EQ(readFile(product / "Delay.csd"), "<CsoundSynthesizer/>");
    EXPECT_EQ(readFile(product / "zorvane/widgets/rslider.js"), "this.props = {}");
    // The earlier bundle is replaced as a whole. Had the new files been copied over it, old.js
    // would still be there.
    EXPECT_FALSE(fs::exists(product / "old.js"));
    EXPECT_FALSE(fs::exists(product / "Echo.log"));
    EXPECT_TRUE(fs::exists(product / "index.html"));
    EXPECT_FALSE(fs::exists(root / "home")) << "a bundle installs nothing";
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
    // The last two cases put the output within the folder being copied, where the bundle would
    // become part of its own source. With src/Echo as the product, both src/Echo/build and
    // src/Echo itself are refused.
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

// A describer in place of the module, which these tests' module bytes cannot be: it records
// what it was asked and answers as told.
struct FakeDescriber
{
    // May be changed between two calls: the function handed out reads it when it is called, not
    // when it is made.
    Lv2Description::Outcome outcome = Lv2Description::Outcome::kDescribed;
    std::string modulePath;
    std::string name;
    std::string productCsd; // the CSD in the folder it was given, as it was then
    // The function returned keeps a pointer to this object, so the object must outlive every
    // request that holds the function and must not be moved meanwhile.
    Lv2Describer describer()
    {
        return [this](const std::string& module, const std::string& product,
                      const std::string& productDir)
        {
            modulePath = module;
            name = product;
            // Read during the call, because the test can look only after the install has finished,
            // when the folder passed here may no longer be at that path. A CSD not yet renamed to
            // the product's name would read as empty.
            productCsd = readFile(fs::path(productDir) / (product + ".csd"));
            // The texts and the reason are filled in for every outcome, so a test can tell that a
            // manifest is left out because of the outcome and not for want of text.
            Lv2Description description;
            description.outcome = outcome;
            description.manifest = "manifest of " + product;
            description.pluginTurtle = "ports of " + product;
            description.reason = "told to";
            return description;
        };
    }
};

TEST_F(InstallTest, Lv2BundleHoldsTheModuleAndWhatItWritesForTheInstalledProduct)
{
    FakeDescriber fake;
    Request r = request("Delay", "Echo");
    r.describeLv2 = fake.describer();
    const Result result = installProduct(r);
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path lv2 = root / "home" / ".lv2" / "Delay.lv2";
    EXPECT_EQ(result.lv2BundlePath, lv2.string());
    EXPECT_EQ(result.warning, "");
    EXPECT_EQ(readFile(lv2 / "Delay.so"), "module bytes");
    EXPECT_EQ(fs::last_write_time(lv2 / "Delay.so"),
              fs::last_write_time(root / "build" / "Zorvane.so"));
    EXPECT_EQ(readFile(lv2 / "manifest.ttl"), "manifest of Delay");
    EXPECT_EQ(readFile(lv2 / "Delay.ttl"), "ports of Delay");
    EXPECT_FALSE(fs::exists(lv2 / "Resources")) << "the product is the user's own";
    // Asked from a module named after the product, about the product as installed.
    EXPECT_EQ(fs::path(fake.modulePath).filename(), "Delay.so");
    EXPECT_EQ(fake.name, "Delay");
    // The source has Echo.csd and the fake looks for Delay.csd, so the renaming was done before
    // the describer was asked.
    EXPECT_EQ(fake.productCsd, "<CsoundSynthesizer/>");
    EXPECT_TRUE(noStagingLeft());
}

TEST_F(InstallTest, Lv2OutcomesKeepInstallAllOrNothing)
{
    using Outcome = Lv2Description::Outcome;
    const fs::path home = root / "home";
    const fs::path lv2 = home / ".lv2" / "Echo.lv2";
    struct Case
    {
        const char* label;
        Outcome outcome;
        // Also decides whether the request of the case sets force, since without it the earlier
        // install would be refused before the outcome mattered.
        bool earlierLv2; // an earlier install, replaced with force
        bool ok;
        bool lv2Made;
        std::string warning; // part of it; empty: none
    };
    const Case cases[] = {
        {"described", Outcome::kDescribed, true, true, true, ""},
        {"a module without an LV2 form", Outcome::kNoLv2Form, false, true, false,
         "no LV2 bundle: the module " + (root / "build" / "Zorvane.so").string() +
             " has no LV2 form (told to)"},
        {"an earlier LV2 bundle goes with it", Outcome::kNoLv2Form, true, true, false,
         "; removed the earlier " + lv2.string()},
        {"a module that cannot describe the product", Outcome::kFailed, true, false, false, ""},
    };
    for (const Case& c : cases)
    {
        fs::remove_all(home);
        // Undoes the text the previous case wrote, so that an earlier install holds the original
        // CSD and can be told from the new one.
        writeFile(root / "src" / "Echo" / "Echo.csd", "<CsoundSynthesizer/>");
        if (c.earlierLv2)
        {
            FakeDescriber earlier;
            Request first = request("Echo");
            first.describeLv2 = earlier.describer();
            ASSERT_TRUE(installProduct(first).ok) << c.label;
        }
        // Text of its own for the case, written after the earlier install: the CSD found at the
        // end shows which of the two installs is in place.
        writeFile(root / "src" / "Echo" / "Echo.csd", std::string("new for ") + c.label);
        FakeDescriber fake;
        fake.outcome = c.outcome;
        Request r = request("Echo");
        r.describeLv2 = fake.describer();
        r.force = c.earlierLv2;
        const Result result = installProduct(r);
        EXPECT_EQ(result.ok, c.ok) << c.label << ": " << result.message;
        // The manifest is there if this install made it or if a failed one left the earlier bundle
        // alone. For kFailed over an earlier install that is false || (true && true), so it must
        // exist; for kNoLv2Form over one it is false || (false && true), so it must be gone.
        EXPECT_EQ(fs::exists(lv2 / "manifest.ttl"), c.lv2Made || (!c.ok && c.earlierLv2))
            << c.label;
        // The result tells of what this install made: after a failure the path is empty even
        // though the earlier bundle is still on disk.
        EXPECT_EQ(result.lv2BundlePath.empty(), !c.lv2Made) << c.label;
        if (!c.warning.empty())
        {
            EXPECT_NE(result.warning.find(c.warning), std::string::npos)
                << c.label << ": " << result.warning;
        }
        else
        {
            EXPECT_EQ(result.warning, "") << c.label;
        }
        // A failed install leaves the earlier one as it was.
        const std::string csd = readFile(home / "Library/ZorvaneAudio/Echo/Echo.csd");
        EXPECT_EQ(csd, c.ok ? std::string("new for ") + c.label : "<CsoundSynthesizer/>")
            << c.label;
        if (!c.ok)
        {
            EXPECT_NE(result.message.find("cannot describe Echo for LV2 hosts: told to"),
                      std::string::npos)
                << result.message;
        }
        EXPECT_TRUE(noStagingLeft()) << c.label;
    }
    writeFile(root / "src" / "Echo" / "Echo.csd", "<CsoundSynthesizer/>");

    // An LV2 bundle of the name is an earlier install too: replaced only with force.
    fs::remove_all(home);
    // The LV2 bundle is the sole thing under home, with no VST3 bundle and no product folder, so
    // the refusal can come from nothing else.
    writeFile(lv2 / "manifest.ttl", "someone's");
    FakeDescriber fake;
    Request unforced = request("Echo");
    unforced.describeLv2 = fake.describer();
    const Result refused = installProduct(unforced);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, lv2.string() + " already exists; install with force to replace it");
    // The refusal comes before any destination is written, the VST3 one included.
    EXPECT_FALSE(fs::exists(home / ".vst3"));
    EXPECT_EQ(readFile(lv2 / "manifest.ttl"), "someone's");
}

TEST_F(InstallTest, Lv2BundleCarriesItsOwnProductWhereItIsAskedFor)
{
    using Outcome = Lv2Description::Outcome;
    writeFile(root / "src" / "Echo" / "Echo.log", "Zorvane INFO: a run of the author's");
    const fs::path vst3Out = root / "out" / "vst3";
    const fs::path lv2Out = root / "out" / "lv2";
    FakeDescriber fake;
    Request r = request("Delay", "Echo");
    r.describeLv2 = fake.describer();
    // The third argument sends the LV2 bundle to a folder of its own; the later call leaves it out
    // and both go to the first.
    const Result result = bundleProduct(r, vst3Out.string(), lv2Out.string());
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path lv2 = lv2Out / "Delay.lv2";
    EXPECT_EQ(result.lv2BundlePath, lv2.string());
    EXPECT_TRUE(fs::exists(vst3Out / "Delay.vst3"));
    EXPECT_EQ(readFile(lv2 / "Delay.so"), "module bytes");
    EXPECT_EQ(readFile(lv2 / "Delay.ttl"), "ports of Delay");
    const fs::path product = lv2BundledProductPathFor(lv2.string(), "Delay");
    // Unlike an installed LV2 bundle, which has no Resources folder, this one has to bring the
    // product along.
    EXPECT_EQ(product, lv2 / "Resources" / "Delay");
    EXPECT_EQ(readFile(product / "Delay.csd"), "<CsoundSynthesizer/>");
    EXPECT_FALSE(fs::exists(product / "Echo.log"));
    EXPECT_EQ(fake.productCsd, "<CsoundSynthesizer/>");
    EXPECT_FALSE(fs::exists(root / "home")) << "a bundle installs nothing";

    // The same folder for both by default; a module that cannot describe the product makes
    // neither bundle anew.
    writeFile(root / "src" / "Echo" / "Echo.csd", "changed");
    // The request made above still points to this fake, so it answers with a failure from now on
    // without being built anew.
    fake.outcome = Outcome::kFailed;
    const Result failed = bundleProduct(r, vst3Out.string());
    EXPECT_FALSE(failed.ok);
    // The source says "changed" by now, so the old text shows that the VST3 bundle was not rebuilt
    // although only the LV2 description failed.
    EXPECT_EQ(readFile(vst3Out / "Delay.vst3" / "Contents" / "Resources" / "Delay" / "Delay.csd"),
              "<CsoundSynthesizer/>");
    EXPECT_FALSE(fs::exists(vst3Out / "Delay.lv2"));
    for (const fs::path& out : {vst3Out, lv2Out})
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_FALSE(entry.path().filename().string().starts_with("."))
                << "staging left behind: " << entry.path();
}

TEST(InstallHome, FollowsHome)
{
    const char* previous = std::getenv("HOME");
    // Copied at once, because the text getenv points to may be changed or released by the setenv
    // that follows.
    const std::string saved = previous ? previous : "";
    setenv("HOME", "/tmp/some home", 1);
    EXPECT_EQ(homeDirectory(), "/tmp/some home");
    // Asks the pointer and not the copy: an unset HOME and an empty one both give an empty copy,
    // and each has to be put back as it was for the tests that run later in this process.
    if (previous)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
