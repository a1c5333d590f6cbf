// `zorvane check` on one broken fixture per problem it reports: the exact file:line message
// and the exit status; the bundled examples are clean.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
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

// A clean product: a form, an automatable gain slider and a label, and an orchestra that
// uses the gain. Its line numbers are what the cases below point at.
const std::map<std::string, std::string> kCleanProduct = {
    {"Level.csd",
     "<CsoundSynthesizer>\n"                                                       // 1
     "<Zorvane>\n"                                                                 // 2
     "[\n"                                                                         // 3
     "{\"type\": \"form\", \"pluginId\": \"Levl\", \"channelConfig\": \"2-2\"},\n" // 4
     "{\"type\": \"hslider\", \"channel\": \"gain\"},\n"                           // 5
     "{\"type\": \"label\", \"channel\": \"title\"}\n"                             // 6
     "]\n"                                                                         // 7
     "</Zorvane>\n"                                                                // 8
     "<CsInstruments>\n"                                                           // 9
     "ksmps = 16\n"                                                                // 10
     "nchnls = 2\n"                                                                // 11
     "nchnls_i = 2\n"                                                              // 12
     "0dbfs = 1\n"                                                                 // 13
     "instr 1\n"                                                                   // 14
     "  kGain chnget \"gain\"\n"                                                   // 15
     "  aL, aR ins\n"                                                              // 16
     "  outs aL * kGain, aR * kGain\n"                                             // 17
     "  zorvaneSetValue \"title\", kGain\n"                                        // 18
     "endin\n"                                                                     // 19
     "</CsInstruments>\n"
     "<CsScore>\n"
     "i 1 0 z\n"
     "</CsScore>\n"
     "</CsoundSynthesizer>\n"},
    {"zorvane/widgets/form.js",
     "this.props = {\"type\": \"form\", \"size\": {\"width\": 300, \"height\": 200}};\n"},
    {"zorvane/widgets/hslider.js",
     "this.props = {\"type\": \"hslider\", \"channel\": \"\", \"automatable\": 1,\n"
     "    \"range\": {\"min\": 0, \"max\": 2, \"defaultValue\": 1, \"increment\": 0.01, "
     "\"skew\": 1}};\n"},
    {"zorvane/widgets/label.js",
     "// A caption.\n"
     "this.props = {\"type\": \"label\", \"channel\": \"\", \"text\": \"\"};\n"},
    {"index.html", "<html></html>\n"},
};

// One change to the clean product, applied by writeProduct. Which strings are empty decides its
// kind: both empty removes the file, an empty find alone writes the file whole, and a non-empty
// find replaces every occurrence of that text.
struct Edit
{
    // Path relative to the product folder, the same form as the keys of kCleanProduct. It may name
    // a file the clean product lacks, such as Level.json, as long as find is empty.
    std::string file;
    std::string find; // empty: replace the whole file (or remove it when with is empty)
    // May be empty beside a non-empty find, which cuts the text out: the case without a "type" in
    // its descriptor deletes "\"type\": \"label\", " that way.
    std::string with;
};

// One row of the problem table: the edits that break the product and the complete report they must
// produce.
struct Case
{
    std::string name;
    // Applied in order, so a later edit searches the text an earlier one has left behind.
    std::vector<Edit> edits;
    // Order matters, since the lines are joined and compared with the whole output. Their number
    // also gives the problem count expected in the summary on standard error.
    std::vector<std::string> expected; // whole lines, with P standing for the product folder
};

// Works on its own copy of text, from left to right. The text to find must not be empty: an empty
// string matches at every position, so the loop would never end. writeProduct sorts out empty find
// strings before it calls this.
std::string replaceAll(std::string text, const std::string& find, const std::string& with)
{
    // The search resumes behind the inserted text, not at its start. Several edits put the found
    // text back with more after it, such as "<CsoundSynthesizer>\n" followed by an options
    // section; searching from the same position would find it again forever.
    for (size_t at = text.find(find); at != std::string::npos;
         at = text.find(find, at + with.size()))
        text.replace(at, find.size(), with);
    return text;
}

// Shared fixture: each test gets a fresh object and so its own scratch folder, which holds the
// product in "Level" and a private home beside it. The usual path is writeProduct, then check on
// the folder it returns, then comparisons of output and status.
class ZorvaneCheck : public ::testing::Test
{
protected:
    // Writes the clean product with the edits applied; returns its folder.
    fs::path writeProduct(const std::vector<Edit>& edits) const
    {
        // A copy, so the edits of one case never reach the next.
        std::map<std::string, std::string> files = kCleanProduct;
        for (const auto& edit : edits)
        {
            // The order of these tests matters: a removal also has an empty find, so it must be
            // recognised before the branch that writes a whole file.
            if (edit.find.empty() && edit.with.empty())
                files.erase(edit.file);
            else if (edit.find.empty())
                files[edit.file] = edit.with;
            else
            {
                // Catches an edit that has gone stale: if kCleanProduct changes and the text is no
                // longer there, the replacement would do nothing and the case would test the clean
                // product. A misspelt file name ends up here too, because operator[] yields an
                // empty text for it. EXPECT rather than ASSERT, as a function that returns a value
                // cannot use the fatal form.
                EXPECT_NE(files[edit.file].find(edit.find), std::string::npos) << edit.find;
                files[edit.file] = replaceAll(files[edit.file], edit.find, edit.with);
            }
        }
        // The folder carries the name of Level.csd, so the CSD is the one named after its folder.
        // The path is the same on each call, which lets a test rewrite the product in place.
        const fs::path dir = scratch.path() / "Level";
        // Table tests write many products to this one path. Without the removal, files an earlier
        // case added, such as Level.json or knob.js, would still be there, and a file dropped by
        // the current case would survive from the last one.
        fs::remove_all(dir);
        for (const auto& [name, text] : files)
            writeText(dir / name, text);
        return dir;
    }

    // In a home of its own: installed products take part in the check.
    ToolRun check(const fs::path& dir, const std::string& options = "") const
    {
        // The options are glued straight to the quoted path, so a caller must end them with a
        // blank, as in "--strict ".
        return runTool("check " + options + shellQuoted(dir.string()), scratch.path(),
                       {{"HOME", home().string()}});
    }
    // Lies beside the product folder, not in it, so the remove_all in writeProduct leaves
    // installed products in place.
    fs::path home() const { return scratch.path() / "home"; }

    // Root of all that a test writes. The tool also gets this path with each run.
    TemporaryFolder scratch;
};

// The baseline for the other tests: they expect exact output after an edit, which means something
// only if the unedited product gives no warning at all. The informational line about effects goes
// to standard output and does not count as a problem.
TEST_F(ZorvaneCheck, CleanProductPasses)
{
    const fs::path dir = writeProduct({});
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out,
              "Level: listed as an effect (Fx): it reads no MIDI (no -M in <CsOptions>)\n"
              "Level: no problems found\n");
    EXPECT_EQ(result.err, "");
}

// Sharing a channel is fine when it changes nothing: two labels showing one value.
TEST_F(ZorvaneCheck, HarmlessSharedChannelPasses)
{
    // The old last entry gains a comma because another now follows it; otherwise the case would
    // fail as broken JSON and not test sharing.
    const fs::path dir =
        writeProduct({{"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}\n",
                       "{\"type\": \"label\", \"channel\": \"title\"},\n"
                       "{\"type\": \"label\", \"channel\": \"title\"}\n"}});
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 0) << result.out;
}

// The plug-in feeds Csound's MIDI input itself: a CSD that opens it compiles.
TEST_F(ZorvaneCheck, MidiInputOptionPasses)
{
    // The options section stays on the line of the opening tag, so the rest of the CSD keeps the
    // line numbers noted in kCleanProduct.
    const fs::path dir = writeProduct({{"Level.csd", "<CsoundSynthesizer>\n",
                                        "<CsoundSynthesizer><CsOptions>-M0</CsOptions>\n"}});
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 0) << result.out;
}

// Table test for problems found in the product's files. Each row must yield exactly its own lines,
// so an extra follow-up report fails a case just as a missing one does.
TEST_F(ZorvaneCheck, EachProblemAtItsFileAndLine)
{
    // Ending shared by the messages about a descriptor that is absent or cannot be used.
    const std::string noDescriptor = ", so the plug-in drops this widget";
    const Case cases[] = {
        {"missing CSD",
         {{"Level.csd", "", ""}},
         {"P/Level.csd: missing: a product folder holds a CSD named after the folder, or a "
          "single CSD"}},
        {"missing page",
         {{"index.html", "", ""}},
         {"P/index.html: missing: the editor loads its page from /index.html"}},
        {"no section",
         {{"Level.csd", "<Zorvane>\n[\n", "\n\n"},
          {"Level.csd", "]\n</Zorvane>\n", "\n\n"},
          {"Level.csd",
           "{\"type\": \"form\", \"pluginId\": \"Levl\", \"channelConfig\": \"2-2\"},\n", "\n"},
          {"Level.csd", "{\"type\": \"hslider\", \"channel\": \"gain\"},\n", "\n"},
          {"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}\n", "\n"}},
         {"P/Level.csd: no <Zorvane> interface section: the product has no widgets, no parameters "
          "and the default identity"}},
        {"unclosed section",
         {{"Level.csd", "</Zorvane>\n", "\n"}},
         {"P/Level.csd:2: <Zorvane> is never closed by </Zorvane>"}},
        {"section not JSON",
         {{"Level.csd", "\"channel\": \"title\"}\n", "\"channel\": \"title\"},\n"}},
         {"P/Level.csd:7:1: the interface section is not valid JSON: syntax error while parsing "
          "value - unexpected ']'; expected '[', '{', or a literal"}},
        {"type without descriptor",
         {{"Level.csd", "\"type\": \"label\"", "\"type\": \"knob\""}},
         {"P/Level.csd:6: widget entry 3 of type \"knob\": no descriptor "
          "P/zorvane/widgets/knob.js" +
          noDescriptor}},
        {"entry without type",
         {{"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}",
           "{\"channel\": \"title\"}"}},
         {"P/Level.csd:6: widget entry 3 has no \"type\" text: the plug-in passes over it"}},
        {"descriptor without props",
         {{"zorvane/widgets/label.js", "", "// A caption.\nthis.props={\"type\": \"label\"};\n"}},
         {"P/Level.csd:6: widget entry 3 of type \"label\": its descriptor "
          "P/zorvane/widgets/label.js cannot be used" +
              noDescriptor,
          "P/zorvane/widgets/label.js: no props object: the descriptor must assign it as "
          "\"this.props = {...}\" (one blank before the equals sign)"}},
        {"descriptor props not strict JSON",
         {{"zorvane/widgets/label.js", "",
           "this.props = {\n    \"type\": \"label\",\n    \"text\": \"\",\n};\n"}},
         {"P/Level.csd:6: widget entry 3 of type \"label\": its descriptor "
          "P/zorvane/widgets/label.js cannot be used" +
              noDescriptor,
          "P/zorvane/widgets/label.js:4:1: props object is not strict JSON: syntax error while "
          "parsing object key - unexpected '}'; expected string literal"}},
        {"descriptor braces unbalanced",
         {{"zorvane/widgets/label.js", "\"text\": \"\"", "\"text\": \"{\""}},
         {"P/Level.csd:6: widget entry 3 of type \"label\": its descriptor "
          "P/zorvane/widgets/label.js cannot be used" +
              noDescriptor,
          "P/zorvane/widgets/label.js:2:14: the braces of the props object do not balance (braces "
          "inside strings and comments count too)"}},
        {"descriptor without its type",
         {{"zorvane/widgets/label.js", "\"type\": \"label\", ", ""}},
         {"P/zorvane/widgets/label.js:2:14: props object has no \"type\" text: every widget of "
          "this type loses its entry's properties"}},
        {"unused descriptor of another type",
         {{"zorvane/widgets/knob.js", "", "this.props = {\"type\": \"dial\"};\n"}},
         {"P/zorvane/widgets/knob.js:1:15: props \"type\" is \"dial\" but the file describes type "
          "\"knob\""}},
        {"channel configuration over the orchestra",
         {{"Level.csd", "\"2-2\"", "\"2-2 4-4\""}},
         {"P/Level.csd:4: channelConfig \"4-4\" asks for more channels than the orchestra has "
          "(nchnls_i = 2, nchnls = 2): the plug-in falls back to 2-2"}},
        // The counts are read as Csound reads them, a comment after the number and all.
        {"default channel configuration over a mono orchestra",
         {{"Level.csd", ", \"channelConfig\": \"2-2\"", ""},
          {"Level.csd", "nchnls = 2\nnchnls_i = 2\n", "nchnls = 1 ; mono\nnchnls_i = 1\n"}},
         {"P/Level.csd:11: the default channelConfig \"2-2\" asks for more channels than the "
          "orchestra has (nchnls_i = 1, nchnls = 1): the plug-in falls back to 2-2"}},
        {"two automatable widgets on one channel",
         {{"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}\n",
           "{\"type\": \"label\", \"channel\": \"title\"},\n{\"type\": \"hslider\", \"channel\": "
           "\"gain\"}\n"}},
         {"P/Level.csd:7: widget entry 4 shares channel \"gain\" with widget entry 2 (line 5): "
          "both "
          "are automatable, so two host parameters drive one channel"}},
        {"widgets of different types on one channel",
         {{"Level.csd", "\"channel\": \"title\"", "\"channel\": \"gain\""},
          {"Level.csd", "zorvaneSetValue \"title\"", "zorvaneSetValue \"gain\""}},
         {"P/Level.csd:6: widget entry 3 shares channel \"gain\" with widget entry 2 (line 5): "
          "their types differ (hslider, label), and the orchestra's updates reach only the first"}},
        {"automatable widget without its range numbers",
         {{"zorvane/widgets/hslider.js", "\"increment\": 0.01, ", ""}},
         {"P/Level.csd:5: widget entry 2 is automatable but has no the numbers range.increment: "
          "the plug-in skips its host parameter"}},
        {"missing include file",
         {{"Level.csd", "[\n{\"type\": \"form\"",
           "#include \"ui/panel.json\"\n[\n{\"type\": \"fxrm\""}},
         {"P/Level.csd:3: the #include line names ui/panel.json, which does not exist: the product "
          "has no widgets"}},
        {"missing companion file",
         {{"Level.csd", "\"type\": \"form\"", "\"type\": \"fxrm\""}},
         {"P/Level.csd:2: the interface section names no form widget and has no #include line, so "
          "the plug-in reads its widgets from Level.json, which does not exist: the product has no "
          "widgets"}},
        {"companion file not JSON",
         {{"Level.csd", "\"type\": \"form\"", "\"type\": \"fxrm\""},
          {"Level.json", "", "[\n  {\"type\": \"form\"}\n  {\"type\": \"label\"}\n]\n"}},
         {"P/Level.json:3:3: the widget list is not valid JSON: syntax error while parsing array - "
          "unexpected '{'; expected ']'"}},
    };
    // The rows share one folder and run one after another; writeProduct clears it each time, so
    // their order does not matter.
    for (const auto& c : cases)
    {
        // Adds the row's name to a failure message; the assertions below have the same source line
        // for all rows and would not tell them apart.
        SCOPED_TRACE(c.name);
        const fs::path dir = writeProduct(c.edits);
        const ToolRun result = check(dir);
        // Built from the row's lines with the real folder in place of "P/" and a newline after
        // each.
        std::string expected;
        for (const auto& line : c.expected)
            expected += replaceAll(line, "P/", dir.string() + "/") + "\n";
        // Compares the complete output, so here the informational line about effects and the
        // closing "no problems found" must both be absent.
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, 1);
        // One expected line gives "zorvane: 1 problem in" and the folder, two give "zorvane: 2
        // problems in" and the folder.
        const std::string summary = "zorvane: " + std::to_string(c.expected.size()) +
                                    (c.expected.size() == 1 ? " problem in " : " problems in ") +
                                    dir.string() + "\n";
        EXPECT_EQ(result.err, summary);
    }
}

// Csound's own messages, at the lines Csound names; the widget opcodes compile as they do in
// the plug-in (the clean product above uses one).
TEST_F(ZorvaneCheck, CsoundFailuresAtTheirLines)
{
    // Unlike Case, a row holds a single edit and only the beginning of the report.
    struct CsoundCase
    {
        std::string name;
        Edit edit;
        // Stops where Csound's own wording may go on, so the test fixes the file, the line and the
        // kind of error but not the rest of the text.
        std::string expectedStart;
    };
    const CsoundCase cases[] = {
        {"syntax error",
         {"Level.csd", "outs aL * kGain, aR * kGain", "outs aL * kGain, aR *"},
         "P/Level.csd:18: Csound: error: syntax error"},
        {"unknown opcode",
         {"Level.csd", "kGain chnget \"gain\"", "kGain frobnicate \"gain\""},
         "P/Level.csd:15: Csound: error: syntax error"},
        {"variable used before it is defined",
         {"Level.csd", "outs aL * kGain, aR * kGain", "outs aL, aLost"},
         "P/Level.csd:17: Csound: error: Variable 'aLost' used before defined"},
        {"header init error",
         {"Level.csd", "0dbfs = 1\n",
          "0dbfs = 1\ngiTable ftgen 1, 0, 0, 1, \"missing.wav\", 0, 0, 0\n"},
         "P/Level.csd:14: Csound: INIT ERROR in instr 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path dir = writeProduct({c.edit});
        const ToolRun result = check(dir);
        const std::string start = replaceAll(c.expectedStart, "P/", dir.string() + "/");
        // Searching backwards from position 0 can match at 0 or nowhere, which makes this a test
        // for a prefix. On failure the full output is printed, since the prefix alone would not
        // show what Csound said.
        EXPECT_EQ(result.out.rfind(start, 0), 0u) << result.out;
        EXPECT_EQ(result.status, 1);
    }
}

// What a few seconds of performance and the orchestra's text show: errors fail the check,
// warnings only with --strict.
TEST_F(ZorvaneCheck, PerformanceAndChannelNames)
{
    // The wording the tool uses for its trial run, kept once because the reports on silence, on
    // samples that are not finite and on an early score end all quote it.
    const std::string run = "a 3.00-second run (a 220 Hz tone at every input)";
    // Like Case, with a flag that tells errors from warnings, because the two differ in exit
    // status and in the summary.
    struct RunCase
    {
        std::string name;
        std::vector<Edit> edits;
        // Empty for a product that must pass without any warning; the loop then takes a separate
        // branch.
        std::vector<std::string> expected;
        // True means exit status 1 in a plain run. False means status 0 there and 1 with --strict.
        bool errors;
    };
    const RunCase cases[] = {
        {"init error",
         {{"Level.csd", "  aL, aR ins\n", "  aL, aR ins\n  aT oscili 1, 3, 99\n"}},
         // The score ends with the failed note: that is no second problem.
         {"P/Level.csd:17: Csound: INIT ERROR in instr 1 (opcode oscili.a): Invalid ftable no. "
          "99.000000"},
         true},
        {"output not finite",
         {{"Level.csd", "  aL, aR ins\n", "  aL, aR ins\n  aL = aL + sqrt(-1)\n"}},
         {"P/Level.csd: the output holds samples that are not finite (NaN or infinity) from 0.00 s "
          "of " +
          run + ": hosts mute or clip such output"},
         true},
        {"channel typo",
         {{"Level.csd", "kGain chnget \"gain\"", "kGain chnget \"gian\""}},
         {"P/Level.csd:5: warning: widget entry 2's channel \"gain\" is never named in the "
          "orchestra: the widget changes nothing",
          "P/Level.csd:15: warning: chnget reads channel \"gian\", which no widget declares and "
          "the orchestra never sets: it stays 0 or empty (did you mean \"gain\"?)",
          "P/Level.csd: warning: the output stays silent through " + run +
              ": check that the orchestra writes its outputs (outs, out)"},
         false},
        {"widget opcode on an undeclared channel",
         {{"Level.csd", "zorvaneSetValue \"title\"", "zorvaneSetValue \"titel\""}},
         {"P/Level.csd:18: warning: zorvaneSetValue names channel \"titel\", which no widget "
          "declares: no widget takes the request (did you mean \"title\"?)"},
         false},
        {"channel written and never read",
         {{"Level.csd", "endin\n", "  chnset kGain, \"level\"\nendin\n"}},
         {"P/Level.csd:19: warning: chnset writes channel \"level\", which no widget declares and "
          "the orchestra never reads"},
         false},
        {"channel kept by the orchestra itself",
         {{"Level.csd", "endin\n", "  chnset kGain, \"own\"\n  kOwn chnget \"own\"\nendin\n"}},
         {},
         false},
        {"channel named at run time",
         {{"Level.csd", "  kGain chnget \"gain\"\n", "  SName = \"gain\"\n  kGain chnget SName\n"}},
         {"P/Level.csd:5: warning: widget entry 2's channel \"gain\" is never named in the "
          "orchestra: the widget changes nothing (unless a name computed at run time, as at line "
          "16, is this one)",
          "P/Level.csd:16: warning: chnget names its channel at run time: check cannot tell "
          "whether a widget declares it"},
         false},
        {"MIDI opcode without MIDI input",
         {{"Level.csd", "endin\n", "  kSt, kCh, kD1, kD2 midiin ; the host's notes\nendin\n"}},
         {"P/Level.csd:19: warning: midiin reads MIDI, but <CsOptions> opens no MIDI input (-M0): "
          "the host's MIDI never reaches Csound"},
         false},
        {"MIDI opcode with MIDI input",
         {{"Level.csd", "<CsoundSynthesizer>\n",
           "<CsoundSynthesizer>\n<CsOptions>\n-M0\n</CsOptions>\n"},
          {"Level.csd", "endin\n", "  kSt, kCh, kD1, kD2 midiin\nendin\n"}},
         {},
         false},
        {"keyboard without MIDI input",
         {{"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}\n",
           "{\"type\": \"label\", \"channel\": \"title\"},\n{\"type\": \"keyboard\"}\n"},
          {"zorvane/widgets/keyboard.js", "", "this.props = {\"type\": \"keyboard\"};\n"}},
         {"P/Level.csd:7: warning: widget entry 4 is a keyboard, which plays MIDI notes, but "
          "<CsOptions> opens no MIDI input (-M0): the host's MIDI never reaches Csound"},
         false},
        {"options that fight the plug-in",
         {{"Level.csd", "<CsoundSynthesizer>\n",
           "<CsoundSynthesizer>\n<CsOptions>\n-M0 -odac ; the speakers -b 64\n-B4096\n"
           "-+rtmidi=virtual\n</CsOptions>\n"}},
         {"P/Level.csd:3: warning: <CsOptions> has -odac, which fights the plug-in: the host, not "
          "Csound, moves the plug-in's audio",
          "P/Level.csd:4: warning: <CsOptions> has -B4096, which fights the plug-in: the plug-in "
          "sets Csound's buffers for the host's blocks",
          "P/Level.csd:5: warning: <CsOptions> has -+rtmidi=virtual, which fights the plug-in: "
          "the plug-in hands Csound the host's MIDI itself"},
         false},
        // As in the plug-in, CSD_PATH names the product's folder.
        {"product that reads its own files",
         {{"Level.csd", "  aL, aR ins\n",
           "  aL, aR ins\n  iHere filevalid strcat(chnget:S(\"CSD_PATH\"), \"/index.html\")\n"
           "  aL *= iHere\n  aR *= iHere\n"}},
         {},
         false},
        // At the statement whose note ends last.
        {"score that ends",
         {{"Level.csd", "i 1 0 z", "i 1 0 0.5"}},
         {"P/Level.csd:22: warning: the score ends after 0.50 s of " + run +
          ": Csound stops and the plug-in is silent from then on (\"i 1 0 z\" keeps an "
          "instrument on)"},
         false},
        {"score whose second note ends last",
         {{"Level.csd", "i 1 0 z", "i 1 0 0.25 ; first\ni1 + 0.5\ni 1 0.1 0.2"}},
         {"P/Level.csd:23: warning: the score ends after 0.75 s of " + run +
          ": Csound stops and the plug-in is silent from then on (\"i 1 0 z\" keeps an "
          "instrument on)"},
         false},
        {"sample rate set in the orchestra",
         {{"Level.csd", "ksmps = 16\n", "sr = 44100 ; as in Csound's examples\nksmps = 16\n"}},
         {"P/Level.csd:10: warning: sr = 44100 sets a sample rate the plug-in does not use: it "
          "runs Csound at the host's rate; leave sr out"},
         false},
        {"MIDI opcodes without MIDI input, each named",
         {{"Level.csd", "endin\n",
           "  iKey notnum\n  iHz cpsmidi\n  iAmp ampmidi 1\n  iHz2 cpsmidi\nendin\n"}},
         {"P/Level.csd:19: warning: notnum, cpsmidi and ampmidi read MIDI, but <CsOptions> opens "
          "no MIDI input (-M0): the host's MIDI never reaches Csound"},
         false},
        {"misspelt keys",
         {{"Level.csd", "{\"type\": \"hslider\", \"channel\": \"gain\"},\n",
           "{\"type\": \"hslider\", \"channel\": \"gain\",\n"
           " \"bound\": {\"left\": 1}, \"colur\": {\"fill\": \"red\"},\n"
           " \"range\": {\"mx\": 2}, \"zorvaneX\": 1},\n"}},
         {"P/Level.csd:6: warning: widget entry 2's key \"bound\" is known to neither the plug-in "
          "nor the product's descriptors (did you mean \"bounds\"?)",
          "P/Level.csd:6: warning: widget entry 2's key \"colur\" is known to neither the plug-in "
          "nor the product's descriptors (did you mean \"colour\"?)",
          "P/Level.csd:7: warning: widget entry 2's key \"range.mx\" is known to neither the "
          "plug-in nor the product's descriptors (did you mean \"range.max\"?)",
          "P/Level.csd:7: warning: widget entry 2's key \"zorvaneX\" is known to neither the "
          "plug-in nor the product's descriptors"},
         false},
        {"silent output",
         {{"Level.csd", "outs aL * kGain, aR * kGain", "outs aL * 0, aR * 0"}},
         {"P/Level.csd: warning: the output stays silent through " + run +
          ": check that the orchestra writes its outputs (outs, out)"},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path dir = writeProduct(c.edits);
        std::string expected;
        for (const auto& line : c.expected)
            expected += replaceAll(line, "P/", dir.string() + "/") + "\n";
        const ToolRun result = check(dir);
        // Such rows prove the absence of false alarms, for instance a channel that the orchestra
        // both writes and reads without a widget.
        if (c.expected.empty())
        {
            // Only the end is compared, because an informational line comes first. The leading
            // newline makes sure the closing text is a line of its own.
            EXPECT_THAT(result.out, testing::EndsWith("\nLevel: no problems found\n"));
            EXPECT_EQ(result.status, 0);
            // The exact output and the count below apply to rows with reports.
            continue;
        }
        EXPECT_EQ(result.out, expected);
        // Warnings alone leave the status at 0, so a plain check does not stop a product that
        // merely has them.
        EXPECT_EQ(result.status, c.errors ? 1 : 0) << result.err;
        const std::string count = std::to_string(c.expected.size());
        // Rows with errors already fail without --strict, so the second run is made just for
        // warnings.
        if (!c.errors)
        {
            // The summary says "warning" where the problem table expects "problem", with the same
            // rule for the plural.
            EXPECT_EQ(result.err, "zorvane: " + count +
                                      (c.expected.size() == 1 ? " warning in " : " warnings in ") +
                                      dir.string() + "\n");
            // The same folder is checked again unchanged, so any difference comes from the option.
            const ToolRun strict = check(dir, "--strict ");
            // The option changes the exit status, not the report.
            EXPECT_EQ(strict.out, expected);
            EXPECT_EQ(strict.status, 1);
        }
    }
}

// The class ID hosts know a product by comes from its "pluginId".
TEST_F(ZorvaneCheck, PluginIdThatHostsWouldConfuse)
{
    // An installed product in the test's own home. One section with a form is enough here, as only
    // its ID matters; the third case uses the same "Dupl".
    writeText(home() / "Library/ZorvaneAudio/Other/Other.csd",
              "<Zorvane>[{\"type\": \"form\", \"pluginId\": \"Dupl\"}]</Zorvane>\n");
    const std::string form = "{\"type\": \"form\", \"pluginId\": \"Levl\", ";
    // Pairs of the replacement for that piece and the one warning it must cause. "Levels" has six
    // characters, so its first four, "Leve", are what the message quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"type\": \"form\", ",
         "P/Level.csd:4: warning: the form has no \"pluginId\": the product gets the default class "
         "ID, which every product without one shares, and a host sees only one of them"},
        {"{\"type\": \"form\", \"pluginId\": \"Levels\", ",
         "P/Level.csd:4: warning: \"pluginId\" \"Levels\" is longer than four characters: only "
         "\"Leve\" reaches the class ID"},
        {"{\"type\": \"form\", \"pluginId\": \"Dupl\", ",
         "P/Level.csd:4: warning: \"pluginId\" \"Dupl\" is also the installed product Other's: a "
         "host takes them for one plug-in"},
    };
    for (const auto& [with, expected] : cases)
    {
        // The rows have no name, so the replacement text identifies them.
        SCOPED_TRACE(with);
        const fs::path dir = writeProduct({{"Level.csd", form, with}});
        const ToolRun result = check(dir);
        // A comparison of the whole output also shows that the other product in the home adds no
        // warning in the first two cases.
        EXPECT_EQ(result.out, replaceAll(expected, "P/", dir.string() + "/") + "\n");
        EXPECT_EQ(result.status, 0);
    }
}

// What is installed is warned of apart from the product: the last line still sums up both,
// rather than saying "no problems found" right under a warning.
TEST_F(ZorvaneCheck, TheLastLineCountsTheWarningsAboutWhatIsInstalled)
{
    const fs::path dir = writeProduct({});
    // Fatal on failure: without an installed bundle there is nothing to compare the changed
    // product with, and the later expectations would fail for a misleading reason. The install
    // gets the same HOME that check uses, or check would not find it.
    ASSERT_EQ(
        runTool("install " + shellQuoted(dir.string()), scratch.path(), {{"HOME", home().string()}})
            .status,
        0);
    // Another parameter under the same version as the installed bundle's.
    writeProduct({{"Level.csd", "{\"type\": \"label\", \"channel\": \"title\"}\n",
                   "{\"type\": \"label\", \"channel\": \"title\"},\n"
                   "{\"type\": \"hslider\", \"channel\": \"pan\"}\n"},
                  {"Level.csd", "  kGain chnget \"gain\"\n",
                   "  kGain chnget \"gain\"\n  kPan chnget \"pan\"\n"}});
    // The folder is the same path as before, now holding the product with the added "pan" slider.
    const ToolRun result = check(dir, "--strict ");
    // Status 0 although --strict is set and a warning is printed: a warning about what is
    // installed does not fail the product itself.
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Only a part of the message is compared, so the rest of its wording is free to change.
    EXPECT_THAT(result.out, testing::HasSubstr("warning: version 1.0.0 is that of the installed"));
    EXPECT_THAT(result.out, testing::EndsWith("\nLevel: no problems found in the product; 1 "
                                              "warning about what is installed\n"));
}

TEST_F(ZorvaneCheck, OptionsThePluginRefusesAtTheirLines)
{
    const std::string options = "<CsoundSynthesizer>\n<CsOptions>\n-d\n";
    // The rows are command-line options that make Csound disagree with the plug-in: one output
    // channel against the orchestra's two, or 22050 Hz against the host's 48000 Hz.
    const struct
    {
        std::string name;
        std::string option;
        std::string expected;
    } cases[] = {
        {"channels", "--nchnls=1",
         "P/Level.csd:4: --nchnls=1 gives Csound 1 output channel(s) where the plug-in has 2: "
         "the plug-in stays silent"},
        {"rate", "-r 22050",
         "P/Level.csd:4: -r 22050 runs Csound at 22050 Hz where the host runs at 48000 Hz: "
         "the plug-in stays silent"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The option on line 4, after the line "-d".
        const fs::path dir = writeProduct(
            {{"Level.csd", "<CsoundSynthesizer>\n", options + c.option + "\n</CsOptions>\n"}});
        // The orchestra itself is unchanged and correct, so the report can come only from the
        // added option.
        const ToolRun result = check(dir);
        // Only the refusal: no second report of the same option, no run of a Csound not started.
        EXPECT_EQ(result.out, replaceAll(c.expected, "P/", dir.string() + "/") + "\n");
        EXPECT_EQ(result.status, 1);
    }
}

// One rule for every command: a folder not named after its only CSD is that CSD's product
// (a copy of Level kept as UxLevel2 is Level), and a folder with several CSDs, none named after
// it, is no product to any of them.
TEST_F(ZorvaneCheck, EveryCommandNamesAFolderAsItsOnlyCsdDoes)
{
    const fs::path level = writeProduct({});
    const fs::path copy = scratch.path() / "UxLevel2";
    // Recursive, because the widget descriptors lie in subfolders and check would report them as
    // absent.
    fs::copy(level, copy, fs::copy_options::recursive);
    const std::string dir = shellQuoted(copy.string());
    const fs::path out = scratch.path() / "out";
    // Runs any command with the test's own home, so that install writes there and not into the
    // home of whoever runs the tests.
    const auto tool = [&](const std::string& arguments) {
        return runTool(arguments, scratch.path(), {{"HOME", home().string()}});
    };

    const ToolRun checked = check(copy);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_THAT(checked.out, testing::EndsWith("\nLevel: no problems found\n"));
    EXPECT_THAT(tool("inspect " + dir).out, testing::StartsWith("name: Level\n"));
    EXPECT_THAT(tool("preview " + dir + " --seconds 0.1").out, testing::StartsWith("Level: open "));
    // This message goes to standard error. The point is that it names Level and not UxLevel2; the
    // exit status is not tested.
    EXPECT_THAT(tool("render " + dir + " --out x.wav").err,
                testing::EndsWith(", then render Level\n"));
    EXPECT_EQ(tool("bundle " + dir + " --out " + shellQuoted(out.string())).status, 0);
    // The bundle takes its name from the CSD, not from the folder it was made from.
    EXPECT_TRUE(fs::is_directory(out / "Level.vst3"));
    EXPECT_EQ(tool("install " + dir).status, 0);
    // The installed folder is named Level as well, although the source folder is UxLevel2.
    EXPECT_TRUE(fs::is_regular_file(home() / "Library/ZorvaneAudio/Level/Level.csd"));

    // Now two CSDs lie in UxLevel2 and neither bears its name, so no single one can stand for the
    // product.
    fs::copy_file(copy / "Level.csd", copy / "Other.csd");
    const ToolRun ambiguous = check(copy);
    EXPECT_EQ(ambiguous.status, 1);
    // The report names the file that would settle the question, the CSD called after the folder.
    EXPECT_THAT(ambiguous.out, testing::StartsWith(copy.string() + "/UxLevel2.csd: missing: "));
    EXPECT_EQ(tool("inspect " + dir).status, 1);
    // Refused even though the same command succeeded above and its Level.vst3 still lies in the
    // output folder.
    EXPECT_EQ(tool("bundle " + dir + " --out " + shellQuoted(out.string())).status, 1);
}

// Runs check on the real examples, which keeps them in step with the rules the tool enforces. The
// private home keeps products installed on the machine from adding warnings.
TEST_F(ZorvaneCheck, BundledExamplesAreClean)
{
    // Counts the products found, so that an empty or moved examples folder cannot pass by checking
    // nothing.
    int examples = 0;
    // ZORVANE_SOURCE_DIR has to be defined by the build as the path of the source tree.
    for (const auto& entry : fs::directory_iterator(fs::path(ZORVANE_SOURCE_DIR) / "examples"))
    {
        const fs::path dir = entry.path();
        // Passes over entries that are not products, plain files included: an example counts when
        // it holds a CSD named after its folder.
        if (!fs::is_regular_file(dir / (dir.filename().string() + ".csd")))
            continue;
        ++examples;
        const ToolRun result = check(dir);
        EXPECT_EQ(result.status, 0) << dir << "\n" << result.out << result.err;
        // Compares just the ending, since an informational line may precede it and differ between
        // examples.
        EXPECT_THAT(result.out,
                    testing::EndsWith(dir.filename().string() + ": no problems found\n"));
    }
    EXPECT_GT(examples, 0);
}

// Tells two kinds of failure apart: a wrong call of the command gives status 2, a path that does
// not exist gives status 1. Both write one line to standard error.
TEST_F(ZorvaneCheck, UsageErrors)
{
    // Calls runTool directly, because the check helper always passes a folder.
    const ToolRun none = runTool("check", scratch.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "zorvane: check takes exactly one product folder or CSD file (try zorvane "
                        "check --help)\n");
    // Nothing creates "nowhere" in the scratch folder, so the path is certain not to exist. It is
    // quoted for the shell here but appears without quotes in the message below.
    const ToolRun missing =
        runTool("check " + shellQuoted((scratch.path() / "nowhere").string()), scratch.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "zorvane: no such file or folder: " + (scratch.path() / "nowhere").string() + "\n");
}

} // namespace
