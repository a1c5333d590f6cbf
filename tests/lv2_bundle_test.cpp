// The LV2 bundles `zorvane install` writes with the built module, for both examples and every
// `zorvane new` template: lv2_validate passes on their Turtle, lilv reads the plug-in, its
// class and its ports from them, and `zorvane check` tells when an installed bundle no longer
// describes the product its module loads.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LV2Tools.h"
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

// Runs the tool with HOME set to a folder inside a temporary one, so products and bundles are
// installed there and not in the home of whoever runs the tests. The folder is made before the
// first call.
class ZorvaneLv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(home()); }

    fs::path home() const { return scratch.path() / "home"; }
    fs::path lv2Bundle(const std::string& name) const { return home() / ".lv2" / (name + ".lv2"); }

    ToolRun tool(const std::string& arguments) const
    {
        return runTool(arguments, scratch.path(), {{"HOME", home().string()}});
    }

    // The plug-in's URI, from the bundle's manifest.
    static std::string uriOf(const fs::path& bundle)
    {
        const std::string manifest = readText(bundle / "manifest.ttl");
        const size_t start = manifest.find("\n<urn:");
        if (start == std::string::npos)
            return {};
        // The match starts at the line break, so 2 skips it and the "<", and the same 2 comes off
        // the length. With the match at 10 and ">" at 17, the five characters from 12 are taken.
        // The result has no angle brackets, and is empty when no line starts with such a URI.
        return manifest.substr(start + 2, manifest.find('>', start) - start - 2);
    }

    TemporaryFolder scratch;
};

TEST_F(ZorvaneLv2Bundle, ExamplesAndTemplatesValidateAndLilvReadsThem)
{
    if (const auto missing = zorvane_test::lv2ValidateMissing())
        GTEST_SKIP() << *missing;
    struct Case
    {
        std::string name;
        std::string folder; // empty: made by zorvane new with the template below
        std::string templateName;
        std::string lv2Class; // as lv2info names it; empty: not checked
        std::vector<std::string> symbols;
    };
    const std::string examples = std::string(ZORVANE_SOURCE_DIR) + "/examples/";
    // The symbols are a selection of ports that must be listed, not the full set. An example is
    // installed from its source folder, while a row without a folder is first made from its
    // template.
    const std::vector<Case> cases = {
        {"Tremolo", examples + "Tremolo", "", "Plugin", {"in_2", "out_2", "rate", "bypass"}},
        {"LoopPlayer", examples + "LoopPlayer", "", "Plugin", {"play", "speed"}},
        {"Effect", "", "effect", "Plugin", {"in_1", "out_1", "gain"}},
        {"Instrument", "", "instrument", "Instrument Plugin", {"out_1", "level", "release"}},
        {"Player", "", "player", "", {"out_1", "tempo"}},
    };
    for (const Case& c : cases)
    {
        std::string folder = c.folder;
        if (folder.empty())
        {
            // The new product lands in a folder of its own name under the scratch folder, and from
            // there takes the same path as the examples.
            const ToolRun made = tool("new " + c.name + " --template " + c.templateName + " --in " +
                                      shellQuoted(scratch.path().string()));
            ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
            folder = (scratch.path() / c.name).string();
        }
        const ToolRun installed = tool("install " + shellQuoted(folder));
        ASSERT_EQ(installed.status, 0) << c.name << ": " << installed.err;
        EXPECT_NE(installed.out.find("  lv2:     " + lv2Bundle(c.name).string() + "\n"),
                  std::string::npos)
            << installed.out;
        const fs::path bundle = lv2Bundle(c.name);
        // The module and the web view program have to lie in the bundle beside the Turtle.
        for (const std::string& file : {c.name + ".so", std::string("zorvane-webview")})
            EXPECT_TRUE(fs::is_regular_file(bundle / file)) << c.name << ": " << file;

        const auto validated = zorvane_test::validateBundle(bundle);
        EXPECT_EQ(validated.status, 0) << c.name << ": " << validated.output << validated.errors;
        // A warning on either stream fails the case too, even if the exit status is 0.
        EXPECT_EQ((validated.output + validated.errors).find("warning"), std::string::npos)
            << c.name << ": " << validated.errors;

        // Without lv2info the loop goes on, so the remaining products are still installed and
        // validated.
        if (!zorvane_test::haveLv2Info())
            continue;
        // The URI comes from the manifest just written, and lilv has to find the bundle by it in
        // this home's .lv2 folder.
        const auto info = zorvane_test::lv2Info(home() / ".lv2", uriOf(bundle));
        ASSERT_EQ(info.status, 0) << c.name << ": " << info.errors;
        // The search text copies lv2info's column spacing, and its line end keeps a longer name
        // from matching.
        EXPECT_NE(info.output.find("Name:              " + c.name + "\n"), std::string::npos)
            << info.output;
        if (!c.lv2Class.empty())
        {
            EXPECT_NE(info.output.find("Class:             " + c.lv2Class + "\n"),
                      std::string::npos)
                << c.name << "\n"
                << info.output;
        }
        EXPECT_NE(info.output.find("#ui\n\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI"),
                  std::string::npos)
            << c.name << "\n"
            << info.output;
        for (const std::string& symbol : c.symbols)
            EXPECT_NE(info.output.find("Symbol:      " + symbol + "\n"), std::string::npos)
                << c.name << ": " << symbol;
    }
}

// The user edits the installed product: the bundle's Turtle still names the old ports until
// install writes it anew.
TEST_F(ZorvaneLv2Bundle, CheckTellsWhenTheInstalledTurtleIsStale)
{
    const std::string source = std::string(ZORVANE_SOURCE_DIR) + "/examples/Tremolo";
    ASSERT_EQ(tool("install " + shellQuoted(source)).status, 0);
    // The edit below is made to this installed copy, so the example in the source tree stays as it
    // is.
    const fs::path installed = home() / "Library" / "ZorvaneAudio" / "Tremolo";
    const std::string argument = shellQuoted(installed.string());
    // A stale bundle is a warning and not an error, so check has to exit with 0 before and after
    // the edit alike.
    const auto staleWarnings = [&]
    {
        const ToolRun checked = tool("check " + argument);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        return checked.out;
    };
    // Leaving off the final "s" lets the search catch both "describe" and "describes".
    EXPECT_EQ(staleWarnings().find("no longer describe"), std::string::npos);

    const fs::path csd = installed / "Tremolo.csd";
    std::string text = readText(csd);
    const size_t widget = text.find("{\"type\": \"rslider\", \"channel\": \"depth\"");
    ASSERT_NE(widget, std::string::npos);
    // The new slider goes right before the depth slider, and its trailing comma keeps the widget
    // list valid. It adds a parameter, and so a port the installed Turtle does not have.
    text.insert(widget, "{\"type\": \"rslider\", \"channel\": \"extra\"}, ");
    writeText(csd, text);
    const std::string warned = staleWarnings();
    EXPECT_NE(warned.find(": warning: the installed " +
                          (lv2Bundle("Tremolo") / "Tremolo.ttl").string() +
                          " no longer describes Tremolo"),
              std::string::npos)
        << warned;
    // The warning has to give the full command with the installed folder, which is the command run
    // next.
    EXPECT_NE(warned.find("run `zorvane install " + installed.string() + " --force`"),
              std::string::npos)
        << warned;

    // The remedy it names clears it, and the new port is in the bundle.
    const ToolRun again = tool("install " + argument + " --force");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(staleWarnings().find("no longer describe"), std::string::npos);
    // The quotes around the symbol make this a match on the new port's exact name.
    EXPECT_NE(readText(lv2Bundle("Tremolo") / "Tremolo.ttl").find("lv2:symbol \"extra\""),
              std::string::npos);
}

} // namespace
