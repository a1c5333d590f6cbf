// `zorvane new`: each template makes a product that passes check --strict, installs and renders
// sound; the shared page and descriptors have one copy in the repository, which the examples
// keep to.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NewCommand.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::readText;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;

class ZorvaneNew : public ::testing::Test
{
protected:
    ToolRun tool(const std::string& arguments) const
    {
        return runTool(arguments, scratch.path(), {{"HOME", (scratch.path() / "home").string()}});
    }
    std::string folder(const std::string& name) const
    {
        return shellQuoted((scratch.path() / name).string());
    }

    TemporaryFolder scratch;
};

// A Standard MIDI File of one note: middle C held for half a second.
void writeOneNote(const fs::path& path)
{
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0,  0,    0,    6,  0,   0,    0,    1,  0, 96,   'M',  'T',  'r',
        'k', 0,   0,   0,   12, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes, 1, sizeof bytes, file);
    std::fclose(file);
}

// The output's peak in the render report, in dBFS.
double outputPeak(const std::string& report)
{
    const size_t at = report.find("  output: peak ");
    double peak = -1000;
    if (at != std::string::npos)
        std::sscanf(report.c_str() + at, "  output: peak %lf dBFS", &peak);
    return peak;
}

TEST_F(ZorvaneNew, EachTemplateIsAWorkingProduct)
{
    struct Case
    {
        std::string name;
        std::string templateName;
        std::string renderArguments;
        std::string listedAs; // what check says hosts list it as
    };
    writeOneNote(scratch.path() / "note.mid");
    const Case cases[] = {
        {"Dly", "effect", " --in " + shellQuoted(ZORVANE_SOURCE_DIR "/examples/chord.wav"),
         "an effect (Fx)"},
        {"Ring", "instrument", " --midi " + shellQuoted((scratch.path() / "note.mid").string()),
         "an instrument (Instrument|Synth)"},
        {"Seq", "player", " --seconds 2", "an effect (Fx)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.templateName);
        const ToolRun made = tool("new " + c.name + " --template " + c.templateName + " --in " +
                                  shellQuoted(scratch.path().string()));
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_NE(made.out.find("zorvane check " + (scratch.path() / c.name).string()),
                  std::string::npos)
            << made.out;
        const fs::path dir = scratch.path() / c.name;
        EXPECT_TRUE(fs::is_regular_file(dir / (c.name + ".csd")));
        EXPECT_TRUE(fs::is_regular_file(dir / "index.html"));

        const ToolRun checked = tool("check --strict " + folder(c.name));
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        EXPECT_THAT(checked.out, testing::EndsWith("\n" + c.name + ": no problems found\n"));
        EXPECT_THAT(checked.out, testing::HasSubstr(c.name + ": listed as " + c.listedAs + ": "));

        const ToolRun installed = tool("install " + folder(c.name));
        ASSERT_EQ(installed.status, 0) << installed.err;
        const ToolRun rendered = tool("render " + c.name + c.renderArguments + " --out " +
                                      shellQuoted((scratch.path() / (c.name + ".wav")).string()));
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        EXPECT_GT(outputPeak(rendered.out), -40.0) << rendered.out;
    }
}

TEST_F(ZorvaneNew, RefusesWhatItCannotMake)
{
    fs::create_directories(scratch.path() / "Taken");
    const std::string in = " --in " + shellQuoted(scratch.path().string());
    const std::pair<std::string, std::string> cases[] = {
        {"new Taken" + in, "zorvane: " + (scratch.path() / "Taken").string() +
                               " already exists; new makes a new folder\n"},
        {"new 9lives" + in,
         "zorvane: \"9lives\" cannot name a product: use a letter, then letters, digits, '_' or "
         "'-'\n"},
        {"new Fine --template drum" + in,
         "zorvane: no template drum (there are effect, instrument and player)\n"},
    };
    for (const auto& [arguments, err] : cases)
    {
        const ToolRun result = tool(arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err, err) << arguments;
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "Fine"));
}

// One copy of the page scripts, styles and descriptors: every example's copy of a shared file
// is that copy, and the templates carry all of it.
TEST(SharedProductFiles, ExamplesKeepToTheOneCopy)
{
    const fs::path shared = fs::path(ZORVANE_SOURCE_DIR) / "templates" / "shared";
    size_t embedded = 0;
    for (const auto& [path, text] : zorvane_tool::embeddedFiles())
    {
        EXPECT_EQ(readText(shared / std::string(path)), std::string(text)) << path;
        ++embedded;
    }
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(shared))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(embedded, files);

    for (const auto& example : fs::directory_iterator(fs::path(ZORVANE_SOURCE_DIR) / "examples"))
    {
        if (!example.is_directory())
            continue;
        for (const char* part : {"css", "js", "zorvane/widgets"})
        {
            if (!fs::is_directory(example.path() / part))
                continue;
            for (const auto& entry : fs::directory_iterator(example.path() / part))
            {
                const fs::path relative = fs::path(part) / entry.path().filename();
                ASSERT_TRUE(fs::is_regular_file(shared / relative))
                    << entry.path() << " has no shared copy";
                EXPECT_EQ(readText(entry.path()), readText(shared / relative)) << entry.path();
            }
        }
    }
}

} // namespace
