/*
 * Checks the path, letter-case and resource-location helpers against literal results. The plain
 * string cases go through a shared table check, while cases that need a disk set up a
 * ScopedProduct first and work below its directories. The module's file name, HOME and the files
 * on disk are state the helpers look at, so a test puts them in place before it calls. The
 * read-count and program-name tests rely on Linux's /proc.
 */
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ScopedProduct.h"
#include "ZorvaneUtils.h"

namespace
{

namespace fs = std::filesystem;
using namespace zorvane;
using zorvane_test::ScopedProduct;

// The calls in a table have all run before expectAll starts, so its cases see one state of the
// disk.
struct TextCase
{
    std::string actual;
    std::string expected;
};

// A mismatch does not stop the loop, so one run reports every wrong case. The failure names the
// line in this loop, so the strings tell which case it was.
void expectAll(std::initializer_list<TextCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// A slash is added only when neither side brings one, and none is taken away: a/ with /b keeps
// both. An empty side adds no slash, which would turn b into the absolute /b.
TEST(PathHelpers, JoinPath)
{
    expectAll({
        {File::joinPath("a", "b"), "a/b"},
        {File::joinPath("a/", "b"), "a/b"},
        {File::joinPath("a", "/b"), "a/b"},
        {File::joinPath("a/", "/b"), "a//b"},
        {File::joinPath("", "b"), "b"},
        {File::joinPath("a", ""), "a"},
        {File::joinPath("", ""), ""},
    });
}

// The dot before the new extension is optional, and only the last old one goes: x.tar.gz becomes
// x.tar.log.
TEST(PathHelpers, WithExtension)
{
    expectAll({
        {File::withExtension("d/x.csd", "log"), "d/x.log"},
        {File::withExtension("d/x.csd", ".log"), "d/x.log"},
        {File::withExtension("d/x.csd", ""), "d/x"},
        {File::withExtension("d/x", "log"), "d/x.log"},
        {File::withExtension("d.v/x.tar.gz", "log"), "d.v/x.tar.log"},
    });
}

TEST(PathHelpers, FormatPathAndSanitisePath)
{
    expectAll({
        {File::formatPath("a\\b\\\\"), "a/b"},
        {File::formatPath("C:\\dir\\file.wav"), "C:/dir/file.wav"},
        {File::formatPath("\\\\"), ""},
        {File::formatPath("/already/fine/"), "/already/fine/"},
        {Utils::sanitisePath("a\\b\\\\"), "a/b"},
        {Utils::sanitisePath("x\\\\y"), "x//y"},
    });
}

// @, [ and ` are the ASCII neighbours of the letter ranges, where an off-by-one would show. C3 84
// is one UTF-8 letter, whose bytes must stay as they are while the X after it folds.
TEST(TextHelpers, ToLowerFoldsOnlyAsciiLetters)
{
    expectAll({
        {Utils::toLower("RotaryButton"), "rotarybutton"},
        {Utils::toLower("A-Z_09@[`"), "a-z_09@[`"},
        {Utils::toLower("\xC3\x84X"), "\xC3\x84x"},
    });
}

TEST(PathHelpers, FilesAndDirectories)
{
    ScopedProduct product;
    // The length keeps the zero byte; built from the literal alone, the string would end after the
    // a.
    product.writeFile("data.txt", std::string("a\0b", 3));
    const std::string dir = product.productDir();
    const std::string file = dir + "/data.txt";

    EXPECT_TRUE(File::fileExists(file));
    EXPECT_FALSE(File::fileExists(dir));
    EXPECT_FALSE(File::fileExists(dir + "/missing"));
    EXPECT_TRUE(File::directoryExists(dir));
    EXPECT_FALSE(File::directoryExists(file));
    EXPECT_FALSE(File::directoryExists(dir + "/missing"));
    EXPECT_EQ(File::getFileAsString(file), std::string("a\0b", 3));
    EXPECT_EQ(File::getFileAsString(dir + "/missing"), "");
}

// What this process has read through read() and its kin so far.
unsigned long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// The temporary stream closes at the end of its statement, so the text is written before the time
// is set; a later flush would make the file new again.
void writeAged(const std::string& path, const std::string& text, int ageSeconds)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const timespec then{time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PathHelpers, AnUnchangedFileIsReadOnceAndAChangedOneAgain)
{
    ScopedProduct product;
    const std::string file = product.productDir() + "/Big.csd";
    const size_t size = 1 << 20;
    writeAged(file, std::string(size, 'a'), 60);
    EXPECT_EQ(File::getFileAsString(file), std::string(size, 'a'));
    // Taken after the first read. Five more would add 5 MiB, so a limit of one file size leaves
    // room for reading /proc itself but not for one repeat.
    const auto before = bytesReadSoFar();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(File::getFileAsString(file).size(), size);
    EXPECT_LT(bytesReadSoFar() - before, size) << "an unchanged file was read again";

    // Same size, other bytes and time.
    writeAged(file, std::string(size, 'b'), 30);
    EXPECT_EQ(File::getFileAsString(file), std::string(size, 'b'));
    // Written just now, twice in a row at the same size: the second text is seen.
    const std::string fresh = product.productDir() + "/Fresh.csd";
    std::ofstream(fresh) << "one";
    EXPECT_EQ(File::getFileAsString(fresh), "one");
    std::ofstream(fresh, std::ios::trunc) << "two";
    EXPECT_EQ(File::getFileAsString(fresh), "two");
}

TEST(PathHelpers, SocketIsNotADirectory)
{
    ScopedProduct product;
    const std::string path = product.productDir() + "/sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. One byte must stay free, since copy writes no terminator
    // and the zeroed struct supplies it.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // S_IFSOCK (0140000) contains the bit of S_IFDIR (0040000), so a mask test that does not
    // compare the whole file type would take a socket for a directory.
    EXPECT_FALSE(File::directoryExists(path));
    close(fd);
}

TEST(ResourceLocations, CsdLiesBelowHomeNamedAfterTheModule)
{
    ScopedProduct product("Echo");
    product.writeCsd("<Zorvane>[]</Zorvane>");
    const std::string resources = product.home() + "/Library/ZorvaneAudio";
    expectAll({
        {File::getMacZorvaneResourceDir(), resources},
        {File::getBinaryFileName(), "Echo.so"},
        {File::getCsdWithoutExtension(), "Echo"},
        {File::getCsdFileAndPath(), resources + "/Echo/Echo.csd"},
        {File::getCsdPath(""), resources + "/Echo"},
        {File::getCsdPath("/p/q/r.csd"), "/p/q"},
        {File::getCsdPath("r.csd"), ""},
        {File::getFileAsString(""), "<Zorvane>[]</Zorvane>"},
    });
    EXPECT_EQ(File::getCsdFileAndPath(), product.csdPath());
}

TEST(ResourceLocations, ABundledModuleFallsBackToItsBundlesProduct)
{
    const std::string bundle = "/lib/vst3/Echo.vst3";
    // An LV2 folder needs a name before its .lv2 to count as a bundle, so a bare .lv2 gives
    // nothing.
    expectAll({
        {File::getBundleResourceDir(bundle + "/Contents/x86_64-linux/Echo.so"),
         bundle + "/Contents/Resources"},
        {File::getBundleResourceDir("/usr/lib/lv2/Echo.lv2/Echo.so"),
         "/usr/lib/lv2/Echo.lv2/Resources"},
        {File::getBundleResourceDir("/home/u/.lv2/My Echo.lv2/My Echo.so"),
         "/home/u/.lv2/My Echo.lv2/Resources"},
        {File::getBundleResourceDir("/usr/lib/lv2/.lv2/Echo.so"), ""},
        {File::getBundleResourceDir("/usr/lib/lv2/Echo.so"), ""},
        {File::getBundleResourceDir("/build/src/Zorvane.so"), ""},
        {File::getBundleResourceDir("Echo.so"), ""},
        {File::getBundleResourceDir(""), ""},
    });

    ScopedProduct product("Echo");
    const fs::path shipped = fs::path(product.home()) / "Echo.vst3" / "Contents" / "Resources";
    const std::string user = product.home() + "/Library/ZorvaneAudio";
    fs::create_directories(shipped / "Echo");
    std::ofstream(shipped / "Echo" / "Echo.csd") << "<CsoundSynthesizer/>";
    // The user's folder may exist for the log alone: only its CSD takes precedence.
    fs::create_directories(user + "/Echo");
    std::ofstream(user + "/Echo/Echo.log") << "";
    const std::string bundled = (shipped / "Echo" / "Echo.csd").string();
    // With no CSD in the user's folder the shipped one is used; with none in either place, as for
    // Delay, the user's path comes back.
    expectAll({
        {File::locateCsdFile(user, shipped.string(), "Echo"), bundled},
        {File::locateCsdFile(user, "", "Echo"), user + "/Echo/Echo.csd"},
        {File::locateCsdFile(user, shipped.string(), "Delay"), user + "/Delay/Delay.csd"},
        {File::getLogFileAndPath(), user + "/Echo/Echo.log"},
    });
    product.writeCsd("<CsoundSynthesizer/>");
    EXPECT_EQ(File::locateCsdFile(user, shipped.string(), "Echo"), user + "/Echo/Echo.csd");
}

TEST(ResourceLocations, StemDropsOnlyTheLastExtension)
{
    struct Case
    {
        std::string binary;
        std::string stem;
    };
    const Case cases[] = {
        {"Echo.so", "Echo"}, {"a.b.vst3", "a.b"}, {"Plain", "Plain"}, {".so", ""}};
    for (const auto& c : cases)
    {
        File::setBinaryFileNameOverride(c.binary);
        EXPECT_EQ(File::getCsdWithoutExtension(), c.stem) << c.binary;
    }
    File::setBinaryFileNameOverride("");
}

TEST(ResourceLocations, LoaderNamesThisProgram)
{
    File::setBinaryFileNameOverride("");
    EXPECT_EQ(File::getBinaryFileName(), fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(ResourceLocations, WithoutHomeTheAccountRecordIsUsed)
{
    ScopedProduct product;
    unsetenv("HOME");
    const passwd* record = getpwuid(getuid());
    // An account without a record or a home directory gives an empty path, not one that starts at
    // /Library.
    if (record == nullptr || record->pw_dir == nullptr)
        EXPECT_EQ(File::getMacZorvaneResourceDir(), "");
    else
        EXPECT_EQ(File::getMacZorvaneResourceDir(),
                  std::string(record->pw_dir) + "/Library/ZorvaneAudio");
}

} // namespace
