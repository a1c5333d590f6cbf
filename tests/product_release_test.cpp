// What a release of a product is made of: its version from the form, the parameter list hosts
// cache with it, the Debian names and control text of its package, and the programs packaging
// runs (argument vectors, never a shell).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DebianControl.h"
#include "ProductRelease.h"
#include "ProductVersion.h"
#include "ProgramRun.h"
#include "ScopedProduct.h"
#include "SharedLibraryDepends.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane_tool;

TEST(ProductVersion, FromTheFormElseTheDefault)
{
    struct Case
    {
        const char* section;
        const char* version;
    };
    // The fallback covers a form with no version, an empty one, one that is not a string, and JSON
    // that breaks off. The last case shows that the version comes from the form and not from
    // whichever widget stands first.
    const Case cases[] = {
        {R"([{"type": "form", "version": "2.3.1"}])", "2.3.1"},
        {R"([{"type": "form"}])", "1.0.0"},
        {R"([{"type": "form", "version": ""}])", "1.0.0"},
        {R"([{"type": "form", "version": 2}])", "1.0.0"},
        {R"([{"type": "form", "version": )", "1.0.0"},
        {R"([{"type": "hslider", "version": "9"}, {"type": "form", "version": "3"}])", "3"},
    };
    for (const Case& c : cases)
    {
        // getProductVersion takes no argument and finds the product through its surroundings, so
        // each case gets its own scoped product, gone again before the next one.
        zorvane_test::ScopedProduct product("Echo");
        product.writeCsd(zorvane_test::makeCsd(c.section));
        EXPECT_EQ(zorvane::getProductVersion(), c.version) << c.section;
    }
}

TEST(ProductRelease, ParametersAreTheAutomatableWidgetsInOrder)
{
    zorvane_test::TemporaryFolder folder;
    const fs::path product = folder.path() / "Echo";
    zorvane_test::writeText(product / "Echo.csd",
                            zorvane_test::makeCsd(R"([{"type": "form", "version": "1.1"},
            {"type": "hslider", "channel": "gain", "range": {"min": 0, "max": 2}},
            {"type": "label", "channel": "caption"},
            {"type": "rslider", "channel": "mix"}])"));
    // The CSD says nothing about automatable, so these descriptors decide it: the two sliders
    // become parameters and the label is left out, which moves mix up to index 1.
    zorvane_test::writeText(product / "zorvane" / "widgets" / "hslider.js",
                            "this.props = {\"type\": \"hslider\", \"automatable\": 1};\n");
    zorvane_test::writeText(product / "zorvane" / "widgets" / "rslider.js",
                            "this.props = {\"type\": \"rslider\", \"automatable\": 1};\n");
    zorvane_test::writeText(product / "zorvane" / "widgets" / "label.js",
                            "this.props = {\"type\": \"label\", \"automatable\": 0};\n");
    const ProductRelease release = readRelease((product / "Echo.csd").string());
    EXPECT_EQ(release.version, "1.1");
    ASSERT_EQ(release.parameters.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An entry opens with the channel name, and the range from the CSD shows up in the JSON after
    // it.
    EXPECT_EQ(release.parameters[0].rfind("gain {", 0), 0u) << release.parameters[0];
    EXPECT_NE(release.parameters[0].find("\"max\":2"), std::string::npos) << release.parameters[0];
    EXPECT_EQ(release.parameters[1].rfind("mix", 0), 0u) << release.parameters[1];
}

TEST(ProductRelease, OnlyTheSameVersionWithOtherParametersClashes)
{
    // What has been released already. The cases below are builds compared with it.
    const ProductRelease shipped{"1.2", {"gain {}", "mix {}"}};
    struct Case
    {
        ProductRelease built;
        // A fragment of the expected message, which names the new build's side first and the
        // shipped one second.
        const char* difference; // nullptr: no clash
    };
    // Another version may change its parameters freely. Under the same version, entry 1 differing
    // is reported with both texts, while a shorter list is reported by its count, 1 against 2, and
    // not by the entry it lacks.
    const Case cases[] = {
        {{"1.2", {"gain {}", "mix {}"}}, nullptr},
        {{"1.3", {"gain {}"}}, nullptr},
        {{"1.2", {"gain {}", "dry {}"}}, "parameter 1 is dry {}, was mix {}"},
        {{"1.2", {"gain {}"}}, "1 parameters, were 2"},
    };
    for (const Case& c : cases)
    {
        const auto clash = releaseClash(c.built, shipped, "the bundle");
        // Has to be fatal: a clash where none was expected would go on to search for a null
        // difference.
        ASSERT_EQ(clash.has_value(), c.difference != nullptr) << c.built.version;
        if (clash)
        {
            EXPECT_NE(clash->find("version 1.2 is that of the bundle"), std::string::npos)
                << *clash;
            EXPECT_NE(clash->find(c.difference), std::string::npos) << *clash;
        }
    }
}

TEST(DebianControl, NamesAndVersionsDebianAccepts)
{
    // Capitals become small letters; plus, dot and hyphen stay; space, underscore and the bytes of
    // other characters become one hyphen each. The last name is five bytes in UTF-8, two of them
    // before the n and two after it, hence two hyphens on each side beyond the one of the prefix.
    const std::pair<const char*, const char*> names[] = {
        {"Tremolo", "zorvane-tremolo"},
        {"Big Delay_2", "zorvane-big-delay-2"},
        {"a+b.c-d", "zorvane-a+b.c-d"},
        {"Ünï", "zorvane---n--"}, // each byte of a non-ASCII character
    };
    for (const auto& [product, package] : names)
        EXPECT_EQ(debianPackageName(product), package) << product;

    // A version starts with a digit and has at most one hyphen, with something after it. A colon
    // and a space are refused, and so is a line break, which would start a field of its own in the
    // control text.
    const std::pair<const char*, bool> versions[] = {
        {"1.0.0", true},    {"2", true},      {"1.2~beta1", true}, {"1.0-3", true},
        {"1.0+git5", true}, {"", false},      {"v1.0", false},     {"1.0-", false},
        {"1-2-3", false},   {"1:1.0", false}, {"1.0 beta", false}, {"1.0\nX: y", false},
    };
    for (const auto& [version, valid] : versions)
        EXPECT_EQ(isDebianVersion(version), valid) << version;
}

TEST(DebianControl, FieldsOneALineAndTheDescriptionIndented)
{
    DebianControl control;
    control.package = "zorvane-echo";
    control.version = "1.2.0";
    control.architecture = "amd64";
    control.maintainer = "Ann <ann@example.org>";
    control.depends = "libc6 (>= 2.34), libsoxr0";
    control.installedSizeKiB = 42;
    control.summary = "Echo audio effect";
    // A blank line would end the paragraph in a control file, so the empty line between the two
    // sentences has to come out as a space and a dot.
    control.description = "First line.\n\nAfter a blank one.";
    EXPECT_EQ(controlText(control), "Package: zorvane-echo\n"
                                    "Version: 1.2.0\n"
                                    "Architecture: amd64\n"
                                    "Maintainer: Ann <ann@example.org>\n"
                                    "Depends: libc6 (>= 2.34), libsoxr0\n"
                                    "Installed-Size: 42\n"
                                    "Section: sound\n"
                                    "Priority: optional\n"
                                    "Description: Echo audio effect\n"
                                    " First line.\n"
                                    " .\n"
                                    " After a blank one.\n");
    // With no dependencies the field is left out altogether and not written with an empty value.
    control.depends.clear();
    EXPECT_EQ(controlText(control).find("Depends:"), std::string::npos);
}

TEST(ProgramRun, ArgumentsReachTheProgramAsTheyAre)
{
    zorvane_test::TemporaryFolder folder;
    // Shell syntax in an argument stays text: nothing is expanded, nothing else runs.
    const std::string tricky = "a b'; touch " + (folder.path() / "ran").string() + " #$HOME";
    const ProgramRun echoed = runProgram({"printf", "%s|%s", tricky, "*"});
    EXPECT_EQ(echoed.status, 0);
    EXPECT_EQ(echoed.output, tricky + "|*");
    EXPECT_FALSE(fs::exists(folder.path() / "ran"));

    // The second argument is the folder the program runs in. The path is made canonical because
    // pwd prints it with symbolic links resolved, and the temporary folder may lie behind one.
    const ProgramRun inFolder = runProgram({"pwd"}, folder.path());
    EXPECT_EQ(inFolder.output, fs::canonical(folder.path()).string() + "\n");

    // The shell is here only as a program that writes to both streams and fails: the exit code
    // arrives as the status, and the two streams stay apart.
    const ProgramRun failing = runProgram({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(failing.status, 3);
    EXPECT_EQ(failing.output, "out\n");
    EXPECT_EQ(failing.errors, "err\n");

    // A program that cannot be started is reported in the same result as one that fails, with a
    // non-zero status and the reason in errors.
    const ProgramRun missing = runProgram({"zorvane-no-such-program"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.errors.find("cannot run zorvane-no-such-program"), std::string::npos)
        << missing.errors;
}

TEST(SharedLibraryDepends, PackagesOfTheLinkedLibrariesWithOrWithoutShlibdeps)
{
    if (!fs::exists("/usr/bin/dpkg-shlibdeps") || !fs::exists("/usr/bin/ldd"))
        GTEST_SKIP() << "dpkg-dev is not installed";
    zorvane_test::TemporaryFolder folder;
    const std::vector<fs::path> binaries{ZORVANE_MODULE};
    std::string error;
    const auto versioned = sharedLibraryDepends(binaries, folder.path() / "work", error);
    ASSERT_TRUE(versioned.has_value()) << error;
    EXPECT_NE(versioned->find("libsoxr0 (>= "), std::string::npos) << *versioned;
    EXPECT_NE(versioned->find("libc6 (>= "), std::string::npos) << *versioned;

    // Without dpkg-shlibdeps: the owners of what ldd resolves, without versions.
    const fs::path bin = folder.path() / "bin";
    // A search path of just these three links hides dpkg-shlibdeps while it stays installed, so
    // one machine can run both ways of finding the packages.
    fs::create_directories(bin);
    for (const char* tool : {"ldd", "dpkg", "dpkg-query"})
        fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
    // Copied into a string, because the pointer getenv returns need not survive the setenv below.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    const auto owners = sharedLibraryDepends(binaries, folder.path() / "work2", error);
    // Restored before the assertion, which leaves the test when it fails and would hand the narrow
    // search path to later tests in this process.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(owners.has_value()) << error;
    // ldd also lists the libraries that the linked libraries need, so this way can name packages
    // the module does not link directly.
    for (const char* package : {"libsoxr0", "libc6", "libsndfile1", "libcsound64"})
        EXPECT_NE(owners->find(package), std::string::npos) << *owners;
    EXPECT_EQ(owners->find("(>="), std::string::npos) << *owners;
    // dpkg writes an owner as package, architecture and path with colons between them. None may be
    // left, so the bare package name is what counts.
    EXPECT_EQ(owners->find(":"), std::string::npos) << *owners;

    const auto nothing =
        sharedLibraryDepends({folder.path() / "missing.so"}, folder.path() / "work3", error);
    EXPECT_FALSE(nothing.has_value());
    EXPECT_NE(error, "");
}

} // namespace
