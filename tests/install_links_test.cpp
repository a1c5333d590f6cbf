// Installing a product folder that holds symbolic links and special files: links inside the
// folder stay links into the copy; anything else is refused and named.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZorvaneInstall.h"

namespace fs = std::filesystem;
using namespace zorvane::Install;
using testing::HasSubstr;

namespace
{

// Creates missing parent folders first, so one call can place a file several levels down. The
// stream is a temporary and closes at the end of its statement, so the text is on disk before the
// next step runs.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class InstallLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test name and process id together keep tests run in parallel processes from sharing, and
        // deleting, one another's tree.
        root = fs::temp_directory_path() /
               ("zorvane_install_links_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(root);
        writeFile(root / "build" / "Zorvane.so", "module bytes");
        writeFile(product() / "Echo.csd", "<CsoundSynthesizer/>");
        writeFile(product() / "index.html", "<html/>");
        writeFile(product() / "zorvane" / "widgets" / "rslider.js", "this.props = {}");
    }
    void TearDown() override { fs::remove_all(root); }

    // Derived from root, so it is meaningful only once SetUp has set that.
    fs::path product() const { return root / "src" / "Echo"; }
    fs::path installed() const { return root / "home" / "Library" / "ZorvaneAudio" / "Echo"; }

    Result install()
    {
        Request r;
        r.name = "Echo";
        r.modulePath = (root / "build" / "Zorvane.so").string();
        r.productDir = product().string();
        r.home = (root / "home").string();
        return installProduct(r);
    }

    fs::path root;
};

TEST_F(InstallLinks, LinksInsideTheProductAreCopiedAsLinksIntoTheCopy)
{
    // Three ways to stay inside: a sibling by relative name, an absolute path into the source
    // folder, and a relative path that climbs. From zorvane/widgets, "../../index.html" goes up
    // two levels and lands on the product's own index.html.
    fs::create_symlink("index.html", product() / "page.html");
    fs::create_symlink(product() / "zorvane" / "widgets", product() / "controls");
    fs::create_symlink("../../index.html", product() / "zorvane" / "widgets" / "home.html");
    const Result result = install();
    ASSERT_TRUE(result.ok) << result.message;
    for (const char* link : {"page.html", "controls", "zorvane/widgets/home.html"})
    {
        SCOPED_TRACE(link);
        const fs::path copy = installed() / link;
        ASSERT_TRUE(fs::is_symlink(copy));
        EXPECT_TRUE(fs::read_symlink(copy).is_relative());
        // It resolves inside the installed copy, not back into the source folder.
        EXPECT_TRUE(
            fs::canonical(copy).string().starts_with(fs::canonical(installed()).string() + "/"));
    }
    // The absolute target cannot be kept, as it names the source folder; it has to come out
    // relative to the link's own folder.
    EXPECT_EQ(fs::read_symlink(installed() / "controls"), fs::path("zorvane/widgets"));
}

TEST_F(InstallLinks, LinksLeadingOutDanglingOrLoopingAreRefusedByName)
{
    struct Case
    {
        const char* name;
        fs::path target;
        const char* why;
    };
    // ".." resolves to src, the parent of the product folder. "missing.wav" was never written, and
    // "loop" names itself, so following it never ends.
    const Case cases[] = {
        {"system", "/usr/share", "outside the product folder"},
        {"up", "..", "outside the product folder"},
        {"dangling", "missing.wav", "a link that cannot be followed"},
        {"loop", "loop", "a link that cannot be followed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path link = product() / c.name;
        // Creating a link does not check its target, which is what lets the dangling and looping
        // cases be set up.
        fs::create_symlink(c.target, link);
        const Result result = install();
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.message, HasSubstr(link.string() + ": "));
        EXPECT_THAT(result.message, HasSubstr(c.why));
        EXPECT_FALSE(fs::exists(installed()));
        // Removes the link itself, not its target. Left in place, it could make the next case fail
        // for this case's reason.
        fs::remove(link);
    }
}

TEST_F(InstallLinks, SpecialFilesAndACsdFolderAreRefused)
{
    const fs::path fifo = product() / "pipe";
    // Opening a pipe for reading waits for a writer, so an installer that tried to copy it as a
    // file could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Result result = install();
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.message, HasSubstr(fifo.string() + ": not a file, folder or link"));
    // With the pipe gone, the second refusal can only come from the Echo.csd folder.
    fs::remove(fifo);

    fs::remove(product() / "Echo.csd");
    fs::create_directory(product() / "Echo.csd");
    result = install();
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.message, HasSubstr("Echo.csd is not a file"));
    EXPECT_FALSE(fs::exists(installed()));
}

} // namespace
