// `zorvane new`: each template makes a product that passes check --strict, installs and renders
// sound; the shared page and descriptors have one copy in the repository, which the examples
// keep to.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IPlugParameter.h"
#include "NewCommand.h"
#include "ToolRun.h"
#include "ZorvaneUtils.h"

namespace
{

namespace fs = std::filesystem;
using zorvane_test::readText;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;

// Takes each template through the tool's commands in order, new, check, install and render, and
// measures the sound that comes out. The commands of one test share a scratch folder and a HOME
// inside it, so each step works on what the earlier ones left there. Refused requests are compared
// by their full error text. A separate test without the fixture compares the files embedded in the
// tool, the shared folder in the source tree and the examples' copies.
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

// The output's peak in the render report, in dBFS.
double outputPeak(const std::string& report)
{
    // Without the line, or without a readable number after it, the result stays -1000, which fails
    // any realistic loudness check. A line "  output: peak -6.5 dBFS" gives -6.5.
    const size_t at = report.find("  output: peak ");
    double peak = -1000;
    if (at != std::string::npos)
        std::sscanf(report.c_str() + at, "  output: peak %lf dBFS", &peak);
    return peak;
}

// The render command new suggests, as the author would type it: with the product's own MIDI
// file, or the author's input file (here the bundled chord) in place of in.wav.
std::string suggestedRender(const std::string& said, const fs::path& out)
{
    const size_t at = said.find("  zorvane render ");
    if (at == std::string::npos)
        return "";
    std::string command = said.substr(at + 17, said.find("   hear it", at) - at - 17);
    const auto replace = [&](const std::string& from, const std::string& to)
    {
        if (const size_t found = command.find(from); found != std::string::npos)
            command.replace(found, from.size(), to);
    };
    replace("--out out.wav", "--out " + shellQuoted(out.string()));
    replace("--in in.wav", "--in " + shellQuoted(ZORVANE_SOURCE_DIR "/examples/chord.wav"));
    return command;
}

TEST_F(ZorvaneNew, EachTemplateIsAWorkingProduct)
{
    struct Case
    {
        std::string name;
        std::string templateName;
        std::string listedAs; // what check says hosts list it as
        bool notes;           // ships a MIDI file to play it with
    };
    const Case cases[] = {
        {"Dly", "effect", "an effect (Fx)", false},
        {"Ring", "instrument", "an instrument (Instrument|Synth)", true},
        {"Seq", "player", "an effect (Fx)", true},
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

        EXPECT_EQ(fs::is_regular_file(dir / "notes.mid"), c.notes);

        // What new suggests plays the product: an instrument with its notes.
        const ToolRun installed = tool("install " + folder(c.name));
        ASSERT_EQ(installed.status, 0) << installed.err;
        const std::string render = suggestedRender(made.out, scratch.path() / (c.name + ".wav"));
        ASSERT_FALSE(render.empty()) << made.out;
        EXPECT_EQ(render.find("--midi ") != std::string::npos, c.notes) << render;
        const ToolRun rendered = tool("render " + render);
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        EXPECT_GT(outputPeak(rendered.out), -40.0) << rendered.out;
    }
}

// The player follows the key of the notes it is played: its render with notes.mid is not the
// render without.
TEST_F(ZorvaneNew, ThePlayerFollowsTheKeyOfItsNotes)
{
    ASSERT_EQ(tool("new Seq --template player --in " + shellQuoted(scratch.path().string())).status,
              0);
    ASSERT_EQ(tool("install " + folder("Seq")).status, 0);
    const std::string out = shellQuoted((scratch.path() / "seq.wav").string());
    const ToolRun plain = tool("render Seq --seconds 2 --out " + out);
    const std::string withoutNotes = readText(scratch.path() / "seq.wav");
    const ToolRun moved =
        tool("render Seq --seconds 2 --midi " +
             shellQuoted((scratch.path() / "Seq" / "notes.mid").string()) + " --out " + out);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(readText(scratch.path() / "seq.wav") != withoutNotes) << "the same audio";
}

// A frequency knob is played by ear: the low end, where most of what matters is, has to lie
// under the hand. Under the mapping value = min + (max - min) * position^skew, a quarter of
// the travel of every template's knob in Hz stays below its range's geometric middle.
TEST(Templates, FrequencyKnobsPutTheLowEndUnderTheHand)
{
    int knobs = 0;
    for (const auto& name : zorvane_tool::templateNames())
    {
        const auto section =
            zorvane::File::findZorvaneSection(zorvane_tool::templateCsd(name, "Knob"));
        ASSERT_TRUE(section) << name;
        for (const auto& widget : nlohmann::json::parse(*section))
        {
            if (widget.value("text", "").find("Hz") == std::string::npos)
                continue;
            SCOPED_TRACE(name + ": " + widget.value("channel", ""));
            ++knobs;
            const auto& range = widget.at("range");
            iplug::IParam param;
            param.InitDouble("knob", range.at("defaultValue"), range.at("min"), range.at("max"),
                             range.at("increment"), "", 0, "",
                             iplug::IParam::ShapePowCurve(range.at("skew")));
            const double middle = std::sqrt(param.GetMin() * param.GetMax());
            EXPECT_LT(param.FromNormalized(0.25), middle);
        }
    }
    EXPECT_GT(knobs, 0) << "no template has a knob in Hz";
}

// Two products with one pluginId are one plug-in to a host: new takes four characters of the
// name unless an installed product has them, and then the first numbered variant none has.
TEST_F(ZorvaneNew, PicksAPluginIdNoInstalledProductUses)
{
    const fs::path installed = scratch.path() / "home" / "Library" / "ZorvaneAudio";
    const auto install = [&](const std::string& name, const std::string& id)
    {
        zorvane_test::writeText(installed / name / (name + ".csd"),
                                "<Zorvane>[{\"type\": \"form\", \"pluginId\": \"" + id +
                                    "\"}]</Zorvane>\n");
    };
    struct Case
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> installedIds;
        std::string id;
    };
    const Case cases[] = {
        {"Uxinst2", {}, "Uxin"},
        {"Uxinst2", {{"Uxinstrument", "Uxin"}}, "Uxi2"},
        {"Uxinst2", {{"Uxinstrument", "Uxin"}, {"Uxinst3", "Uxi2"}}, "Uxi3"},
        // A product of the same name is the one a reinstall replaces.
        {"Uxinst2", {{"Uxinst2", "Uxin"}}, "Uxin"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        fs::remove_all(scratch.path() / "home");
        fs::remove_all(scratch.path() / c.name);
        for (const auto& [name, id] : c.installedIds)
            install(name, id);
        ASSERT_EQ(tool("new " + c.name + " --in " + shellQuoted(scratch.path().string())).status,
                  0);
        EXPECT_THAT(readText(scratch.path() / c.name / (c.name + ".csd")),
                    testing::HasSubstr("\"pluginId\": \"" + c.id + "\""));
        const ToolRun checked = tool("check --strict " + folder(c.name));
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
}

TEST_F(ZorvaneNew, RefusesWhatItCannotMake)
{
    // An empty folder is enough for new to refuse the name.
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
    // The template name must be rejected before the product folder is made, so a refused request
    // leaves nothing behind.
    EXPECT_FALSE(fs::exists(scratch.path() / "Fine"));
}

// One copy of the page scripts, styles and descriptors: every example's copy of a shared file
// is that copy, and the templates carry all of it.
TEST(SharedProductFiles, ExamplesKeepToTheOneCopy)
{
    const fs::path shared = fs::path(ZORVANE_SOURCE_DIR) / "templates" / "shared";
    size_t embedded = 0;
    // The loop shows that each embedded file equals its source; the count below covers the other
    // direction, so a file added to the shared folder but not embedded makes the numbers differ.
    for (const auto& [path, text] : zorvane_tool::embeddedFiles())
    {
        EXPECT_EQ(readText(shared / std::string(path)), std::string(text)) << path;
        ++embedded;
    }
    size_t files = 0;
    // The recursive walk also yields folders, which must not count as files.
    for (const auto& entry : fs::recursive_directory_iterator(shared))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(embedded, files);

    for (const auto& example : fs::directory_iterator(fs::path(ZORVANE_SOURCE_DIR) / "examples"))
    {
        if (!example.is_directory())
            continue;
        for (const char* part : {"css", "js", "zorvane/widgets"})
        {
            // An example need not have all three folders, and iterating over a missing one would
            // throw.
            if (!fs::is_directory(example.path() / part))
                continue;
            for (const auto& entry : fs::directory_iterator(example.path() / part))
            {
                const fs::path relative = fs::path(part) / entry.path().filename();
                // The check runs one way: an example may leave out shared files, but whatever it
                // keeps in these folders must exist in the shared one. A css file of its own, or a
                // subfolder, fails here.
                ASSERT_TRUE(fs::is_regular_file(shared / relative))
                    << entry.path() << " has no shared copy";
                EXPECT_EQ(readText(entry.path()), readText(shared / relative)) << entry.path();
            }
        }
    }
}

} // namespace
