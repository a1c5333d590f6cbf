// `zorvane check` on products built to break it: each fault is one problem at its file and
// line, and the other problems are still listed.
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CsoundCompileCheck.h"
#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;
using testing::HasSubstr;
using zorvane_test::runTool;
using zorvane_test::shellQuoted;
using zorvane_test::TemporaryFolder;
using zorvane_test::ToolRun;
using zorvane_test::writeText;

const std::string kOrchestra = "<CsInstruments>\n"
                               "ksmps = 16\n"
                               "nchnls = 2\n"
                               "0dbfs = 1\n"
                               "instr 1\n"
                               "  aL, aR ins\n"
                               "  outs aL, aR\n"
                               "endin\n"
                               "</CsInstruments>\n"
                               "<CsScore>\ni 1 0 z\n</CsScore>\n</CsoundSynthesizer>\n";

// Writes a faulty product into a scratch folder and runs the real tool on it. writeProduct leaves
// out index.html, and most tests use that on purpose: the "missing" problem in the output proves
// that the check went on after the fault under test.
class CheckHostileInput : public testing::Test
{
protected:
    // A product "Bad" whose interface section is section; descriptors for form and hslider.
    fs::path writeProduct(const std::string& section) const
    {
        const fs::path dir = scratch.path() / "Bad";
        writeText(dir / "Bad.csd",
                  "<CsoundSynthesizer>\n<Zorvane>\n" + section + "\n</Zorvane>\n" + kOrchestra);
        writeText(dir / "zorvane/widgets/form.js", "this.props = {\"type\": \"form\"};\n");
        writeText(dir / "zorvane/widgets/hslider.js",
                  "this.props = {\"type\": \"hslider\", \"channel\": \"\", \"automatable\": 1,\n"
                  "  \"range\": {\"min\": 0, \"max\": 1, \"defaultValue\": 0, \"increment\": 0, "
                  "\"skew\": 1}};\n");
        return dir;
    }

    // Runs the tool as a process of its own, so a crash or a stack overflow there shows up as a
    // status and does not end the test program.
    ToolRun check(const fs::path& dir) const
    {
        return runTool("check " + shellQuoted(dir.string()), scratch.path());
    }

    TemporaryFolder scratch;
};

TEST_F(CheckHostileInput, NumberTooLargeForADoubleIsAProblemAtItsLine)
{
    // The section's lines are 3 to 5: the bracket, the form, then the slider with 1e999, hence
    // Bad.csd:5. A double ends near 1.8e308.
    const fs::path dir = writeProduct("[\n{\"type\": \"form\"},\n"
                                      "{\"type\": \"hslider\", \"range\": {\"max\": 1e999}}\n]");
    // No widget entry uses this descriptor; it is reported all the same.
    writeText(dir / "zorvane/widgets/broken.js", "this.props = {\"max\": 2e999};\n");
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string p = dir.string() + "/";
    EXPECT_THAT(result.out, HasSubstr(p + "Bad.csd:5:"));
    EXPECT_THAT(result.out, HasSubstr("the number 1e999 is too large for a double"));
    EXPECT_THAT(result.out, HasSubstr(p + "zorvane/widgets/broken.js:1:"));
    EXPECT_THAT(result.out, HasSubstr("the number 2e999 is too large for a double"));
    // The rest of the product is still looked at.
    EXPECT_THAT(result.out, HasSubstr(p + "index.html: missing"));
    // The two numbers and the absent index.html make three; the total goes to stderr, the problems
    // themselves to stdout.
    EXPECT_THAT(result.err, HasSubstr("3 problems"));
}

TEST_F(CheckHostileInput, OddTypesChannelsRangesAndLinksAreEachOneProblem)
{
    const fs::path dir =
        writeProduct("[\n{\"type\": \"form\"},\n" // 4
                     "{\"type\": \"" +
                     std::string(5000, 't') +
                     "\"},\n"                                                                  // 5
                     "{\"type\": \"../../../etc/passwd\"},\n"                                  // 6
                     "{\"type\": \"hslider\", \"channel\": \"gain\\u0000x\"},\n"               // 7
                     "{\"type\": \"hslider\", \"channel\": \"say \\\"hi\\\"\"},\n"             // 8
                     "{\"type\": \"hslider\", \"channel\": \"wide\", \"range\": {\"min\": 2, " // 9
                     "\"max\": -2, \"defaultValue\": 1.5e300}},\n"
                     "{\"type\": \"hslider\", \"channel\": \"\"}\n]"); // 10
    // A link that names itself: the entry exists but cannot be opened, so the message differs from
    // the "missing" of the other tests.
    fs::create_symlink("index.html", dir / "index.html");
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string csd = dir.string() + "/Bad.csd:";
    // The long type is cut to 60 characters plus dots, and the NUL is shown as a space. For the
    // reversed range the limits are put in order, -2 to 2, before 1.5e+300 is brought down to 2.
    for (const std::string& expected :
         {csd + "5: widget entry 2 of type \"" + std::string(60, 't') + "...\": a type is a plain",
          csd + "6: widget entry 3 of type \"../../../etc/passwd\": a type is a plain",
          csd + "7: widget entry 4: channel \"gain x\" holds a NUL character",
          csd + "8: widget entry 5: channel \"say \"hi\"\" holds a double quote",
          csd + "9: widget entry 6's host parameter: range.min 2 is above range.max -2",
          csd + "9: widget entry 6's host parameter: range.defaultValue 1.5e+300 is outside -2 to "
                "2; 2 is used",
          csd + "10: widget entry 7: channel \"\" is empty",
          dir.string() + "/index.html: cannot be read: Too many levels of symbolic links"})
        EXPECT_THAT(result.out, HasSubstr(expected)) << result.out;
    // Each fault is one problem; warnings about other things may come beside them.
    size_t faults = 0;
    // Each problem has to take one line of stdout for this count to work; a message that broke
    // over two lines would be counted twice.
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        faults += line.find(": warning: ") == std::string::npos;
    EXPECT_EQ(faults, 8u) << result.out;
}

TEST_F(CheckHostileInput, LinkLoopInPlaceOfTheCsdIsNamed)
{
    // Written first for the descriptors; the CSD is then replaced by a link to itself.
    const fs::path dir = writeProduct("[]");
    fs::remove(dir / "Bad.csd");
    fs::create_symlink("Bad.csd", dir / "Bad.csd");
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out,
                HasSubstr(dir.string() + "/Bad.csd: cannot be read: Too many levels of symbolic"));
    EXPECT_THAT(result.out, HasSubstr(dir.string() + "/index.html: missing"));
}

// Identifiers may begin with "line": a number too large for a line is not the line.
TEST(CheckCsoundMessages, LineNumbersThatDoNotFitAreSkipped)
{
    // The first path is the file to compile and the second the name shown in problems, as the last
    // check confirms.
    const zorvane_tool::CompileRequest request{"/p/Bad.csd", "P/Bad.csd"};
    const auto problems = zorvane_tool::csoundMessagesToProblems(
        "error: syntax error, unexpected T_IDENT (token \"line99999999999\") line 12:\n"
        ">>> line99999999999 <<<\n",
        request);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 12);
    EXPECT_EQ(problems[0].file, "P/Bad.csd");
}

} // namespace

namespace
{

// Csound names the missing file but no line; the problem points at the #include line.
TEST_F(CheckHostileInput, MissingIncludeFileIsCsoundsMessageAtItsLine)
{
    const fs::path dir = writeProduct("[]");
    std::string csd = "<CsoundSynthesizer>\n<Zorvane>\n[]\n</Zorvane>\n" + kOrchestra;
    csd.insert(csd.find("instr 1"), "#include \"missing.udo\"\n");
    writeText(dir / "Bad.csd", csd);
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(
        result.out,
        HasSubstr(dir.string() + "/Bad.csd:9: Csound: Cannot open #include'd file missing.udo"))
        << result.out;
}

// Csound would wait on a FIFO for ever: check names it at its line instead of hanging.
TEST_F(CheckHostileInput, IncludesOfSpecialFilesAreProblemsAtTheirLine)
{
    const fs::path dir = writeProduct("[]");
    // Nothing ever opens the other end, and opening a FIFO for reading blocks until a writer
    // comes.
    ASSERT_EQ(::mkfifo((dir / "pipe.udo").c_str(), 0600), 0);
    std::string csd = "<CsoundSynthesizer>\n<Zorvane>\n[]\n</Zorvane>\n" + kOrchestra;
    csd.insert(csd.find("instr 1"), "#include \"pipe.udo\"\n");
    writeText(dir / "Bad.csd", csd);
    const ToolRun result = check(dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr(dir.string() +
                                      "/Bad.csd:9: #include \"pipe.udo\" names not a regular file"))
        << result.out;
    EXPECT_THAT(result.out, HasSubstr(dir.string() + "/index.html: missing")) << result.out;
}

// A header that never ends kept Csound compiling for ever: check names the orchestra instead
// of hanging, and still lists the other problems.
TEST_F(CheckHostileInput, AHeaderThatNeverEndsIsAProblemAtTheOrchestra)
{
    const fs::path dir = writeProduct("[]");
    std::string csd = "<CsoundSynthesizer>\n<Zorvane>\n[]\n</Zorvane>\n" + kOrchestra;
    csd.insert(csd.find("instr 1"), "giCount init 0\nwhile 1 == 1 do\ngiCount += 1\nod\n");
    writeText(dir / "Bad.csd", csd);
    // A limit shorter than the plug-in's, for the test's sake: any limit must end the wait.
    const ToolRun result = runTool("check " + shellQuoted(dir.string()), scratch.path(),
                                   {{"ZORVANE_COMPILE_LIMIT_MS", "3000"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out,
                HasSubstr(dir.string() +
                          "/Bad.csd:5: Csound did not finish compiling and starting within 3 s"))
        << result.out;
    EXPECT_THAT(result.out, HasSubstr(dir.string() + "/index.html: missing")) << result.out;
}

// 100,000 levels of "[" used to end the tools with a stack overflow.
TEST_F(CheckHostileInput, DeepNestingIsOneProblemAndNoToolDies)
{
    const fs::path dir = writeProduct("[\n{\"type\": \"form\"},\n{\"type\": \"hslider\", \"x\": " +
                                      std::string(100000, '[') + std::string(100000, ']') + "}\n]");
    const ToolRun checked = check(dir);
    EXPECT_EQ(checked.status, 1);
    EXPECT_THAT(checked.out, HasSubstr(dir.string() + "/Bad.csd:5: the interface section nests "
                                                      "deeper than 256 levels"))
        << checked.out.substr(0, 2000);
    EXPECT_THAT(checked.out, HasSubstr(dir.string() + "/index.html: missing"));
    // inspect meets the same section but still succeeds and gives the product's name, where check
    // exits with 1.
    const ToolRun inspected = runTool("inspect " + shellQuoted(dir.string()), scratch.path());
    EXPECT_EQ(inspected.status, 0) << inspected.err.substr(0, 2000);
    EXPECT_THAT(inspected.out, HasSubstr("name: Bad"));
}

} // namespace
