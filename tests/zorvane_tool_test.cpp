/*
 * Runs the built zorvane executable as a child process and compares its exit status, standard
 * output and standard error with expected text. The fixture gives a test its own temporary folder,
 * where product folders and captured errors are written, and removes it afterwards. Most runs go
 * through the fixture's run(), which hands its arguments to a shell, so paths must be quoted
 * first. The last test uses the shared runner instead because it has to change the tool's
 * environment.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace
{

namespace fs = std::filesystem;

struct ToolRun
{
    // Stays -1 when the pipe cannot be opened or the child has no exit code, so it matches none of
    // the statuses expected below.
    int status = -1;
    std::string out;
    std::string err;
};

// Makes text one shell word. A single quote inside closes the quoted string, adds an escaped quote
// and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path)
{
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text)
{
    // An ofstream creates the file but not its folders, so these come first.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the tool starts. Existing content is replaced.
    std::ofstream(path) << text;
}

class ZorvaneTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string, and root
        // is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "zorvane-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // The arguments go into the command line unchanged, so a caller can pass several words or none
    // and must quote its paths. Standard output comes through the pipe and standard error goes to
    // a file, which keeps the two apart without having to drain two pipes at once.
    ToolRun run(const std::string& arguments) const
    {
        const fs::path errFile = root / "stderr.txt";
        const std::string command = quoted(ZORVANE_BINARY_DIR "/tools/zorvane") + " " + arguments +
                                    " 2>" + quoted(errFile.string());
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return result;
        std::array<char, 4096> buffer{};
        // A read of zero bytes ends the loop, once the writing end of the pipe is closed.
        // Appending by length keeps partial blocks exact.
        while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
            result.out.append(buffer.data(), n);
        // Waits for the child to end, so the error file is complete when it is read below.
        const int status = pclose(pipe);
        // pclose returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256
        // and has to be unpacked.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = readFile(errFile);
        return result;
    }

    // A product folder named Gate: a form, three automatable widgets and one that is not.
    fs::path writeProduct() const
    {
        const fs::path dir = root / "products" / "Gate";
        // Values given here override those of the widget files below. The release slider sets its
        // maximum to 3 and keeps the minimum 0 and increment 0.01 of rotarySlider.js, while
        // threshold takes the whole default range of 0 to 1. The button's automatable 0 overrides
        // the 1 in button.js, which leaves three parameters among five widgets.
        writeFile(dir / "Gate.csd",
                  "<Zorvane>\n[\n"
                  R"({"type":"form","pluginId":"Gt01","channelConfig":"1-2"},)"
                  "\n"
                  R"({"type":"rotarySlider","channel":"threshold"},)"
                  "\n"
                  R"({"type":"button","channel":"bypass","automatable":0},)"
                  "\n"
                  R"({"type":"rotarySlider","channel":"release","text":"Release","unit":"s",)"
                  R"("range":{"max":3,"defaultValue":0.3,"skew":0.5}},)"
                  "\n"
                  R"({"type":"combobox","channel":"mode","items":["Soft","Hard"]})"
                  "\n]\n</Zorvane>\n<CsoundSynthesizer>\n<CsInstruments>\n"
                  "nchnls = 2\nnchnls_i = 1\n</CsInstruments>\n</CsoundSynthesizer>\n");
        const std::string widgets = "zorvane/widgets/";
        writeFile(dir / (widgets + "form.js"),
                  "this.props = {\"type\": \"form\", \"size\": {\"width\": 400, \"height\": "
                  "300}};\n");
        writeFile(dir / (widgets + "rotarySlider.js"),
                  "this.props = {\"type\": \"rotarySlider\", \"channel\": \"\", "
                  "\"automatable\": 1, \"value\": 0, \"range\": {\"min\": 0, \"max\": 1, "
                  "\"defaultValue\": 0, \"increment\": 0.01, \"skew\": 1}};\n");
        // A combobox keeps min, max and defaultValue at the top level, where the slider nests them
        // under range.
        writeFile(dir / (widgets + "combobox.js"),
                  "this.props = {\"type\": \"combobox\", \"channel\": \"\", "
                  "\"automatable\": 1, \"min\": 0, \"max\": 1, \"defaultValue\": 0, "
                  "\"value\": 0};\n");
        writeFile(dir / (widgets + "button.js"),
                  "this.props = {\"type\": \"button\", \"channel\": \"\", \"automatable\": 1};\n");
        return dir;
    }

    // Everything the tests write lies below this folder, so removing it is the whole cleanup.
    fs::path root;
};

// Each parameter as hosts see it: range, default, steps and unit.
const char* const kGateReport =
    "name: Gate\n"
    "class ID: F2AEE70D00DE4F4E5A6F727647743031\n"
    "channel I/O: 1-2\n"
    "category: effect (Fx): it reads no MIDI (no -M in <CsOptions>)\n"
    "parameters: 3\n"
    "  1 threshold: 0 to 1, default 0, continuous, increment 0.01, no unit\n"
    "  2 release \"Release\": 0 to 3, default 0.3, continuous, increment 0.01, skew 0.5, unit s\n"
    "  3 mode: 0 to 1, default 0 (Soft), stepped, 2 values (Soft, Hard), no unit\n"
    "widgets: 5\n"
    "  1 type=form channel=- not-automatable\n"
    "  2 type=rotarySlider channel=threshold automatable\n"
    "  3 type=button channel=bypass not-automatable\n"
    "  4 type=rotarySlider channel=release automatable\n"
    "  5 type=combobox channel=mode automatable\n";

TEST_F(ZorvaneTool, InspectsAProductFolderOrItsCsd)
{
    const fs::path dir = writeProduct();
    // The spelling with a trailing slash has an empty last path component, yet must still lead to
    // the name Gate.
    for (const std::string& argument :
         {dir.string(), dir.string() + "/", (dir / "Gate.csd").string()})
    {
        const ToolRun result = run("inspect " + quoted(argument));
        EXPECT_EQ(result.status, 0) << argument << "\n" << result.err;
        EXPECT_EQ(result.out, kGateReport) << argument;
        // Inspecting must leave the user's CSD in place; the next pass reads the same file.
        EXPECT_TRUE(fs::exists(dir / "Gate.csd"));
    }
}

// The widgets may live in a file the section names or in the companion <Name>.json: inspect
// reads them as the plug-in does, and prints nothing but its report.
TEST_F(ZorvaneTool, InspectsWidgetsKeptInAnotherFile)
{
    const fs::path dir = writeProduct();
    const std::string csd = readFile(dir / "Gate.csd");
    const size_t begin = csd.find("[\n");
    // The search includes the closing tag because the combobox's items also contain a bracket.
    // Adding 2 keeps the bracket and its newline in the list, so the rest starts at </Zorvane>.
    const size_t end = csd.find("]\n</Zorvane>") + 2;
    const std::string list = csd.substr(begin, end - begin);
    const std::string rest = csd.substr(end);
    struct Case
    {
        // What stands between the section's tags in place of the widget list.
        std::string section;
        // Where the list goes instead, relative to the product folder.
        std::string file;
    };
    for (const Case& c :
         {Case{"#include \"ui/list.json\"\n", "ui/list.json"}, Case{"\n", "Gate.json"}})
    {
        writeFile(dir / "Gate.csd", "<Zorvane>\n" + c.section + rest);
        writeFile(dir / c.file, list);
        const ToolRun result = run("inspect " + quoted(dir.string()));
        EXPECT_EQ(result.status, 0) << c.file << "\n" << result.err;
        // The identity comes from the section's own form only: here the default one.
        std::string expected = kGateReport;
        // Only the end of the class ID and the channel I/O may differ from the usual report. The
        // widget list was moved, not altered, so its parameters and widgets must come out the
        // same.
        expected.replace(expected.find("47743031"), 8, "23783242");
        expected.replace(expected.find("I/O: 1-2"), 8, "I/O: 2-2");
        EXPECT_EQ(result.out, expected) << c.file;
        EXPECT_EQ(result.err, "") << c.file;
        // Removed so that the next case cannot pass by reading this one's list.
        fs::remove(dir / c.file);
    }
}

TEST_F(ZorvaneTool, FailuresExitWithOneLineReason)
{
    const fs::path dir = writeProduct();
    // Three inputs that exist but cannot be inspected: a folder without a CSD, a CSD with
    // malformed JSON, and a file of another kind.
    writeFile(root / "Empty" / "readme.txt", "no csd here");
    writeFile(root / "Broken" / "Broken.csd", "<Zorvane>[{\"type\": ]</Zorvane>");
    writeFile(root / "notes.txt", "");
    struct Case
    {
        std::string arguments;
        // 2 for a command line that is itself wrong, 1 for a well-formed request that cannot be
        // carried out.
        int status;
        // Only the start is compared, since some messages go on with a path in the temporary
        // folder.
        std::string errStart;
    };
    // The cases with a bad option name a product this test never installs: status 2 shows that
    // options are checked before the product is looked up. Port 70000 lies above 65535, the
    // highest TCP port.
    const Case cases[] = {
        {"", 2, "zorvane: missing command"},
        {"frobnicate x", 2, "zorvane: unknown command 'frobnicate'"},
        {"inspect", 2, "zorvane: inspect takes exactly one"},
        {"inspect --frob x", 2, "zorvane: inspect: unknown option --frob"},
        {"inspect " + quoted((root / "missing").string()), 1, "zorvane: no such file or folder: "},
        {"inspect " + quoted((root / "Empty").string()), 1, "zorvane: no CSD file at "},
        {"inspect " + quoted((root / "notes.txt").string()), 1, "zorvane: not a folder or a .csd"},
        {"inspect " + quoted((root / "Broken").string()), 1, "zorvane: "},
        {"show", 2, "zorvane: show takes exactly one product"},
        {"show Gate --seconds 0", 2, "zorvane: show: --seconds takes a positive number"},
        {"show Gate --screenshot=", 2, "zorvane: show: --screenshot needs a file name"},
        {"preview", 2, "zorvane: preview takes exactly one product"},
        {"preview Gate --port 70000", 2, "zorvane: preview: --port takes a port number"},
        {"preview Gate --seconds -1", 2, "zorvane: preview: --seconds takes a positive number"},
        {"preview " + quoted((root / "missing").string()), 1,
         "zorvane: preview: no such file or folder: "},
        {"preview Absent", 1, "zorvane: preview: no product folder Absent and no installed "},
    };
    for (const auto& c : cases)
    {
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << c.arguments << ": " << result.err;
        // Exactly one newline: a second message would fail the test even if the first is right.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << c.arguments;
    }
    // named as the user named it, not where the tool presents it to the plug-in's readers
    EXPECT_EQ(run("inspect " + quoted((root / "Broken").string())).err,
              "zorvane: " + (root / "Broken" / "Broken.csd").string() +
                  ": the <Zorvane> section is missing or not valid JSON (zorvane check says "
                  "where)\n");
}

// Each way of asking for help prints that command's usage on standard output and exits 0.
TEST_F(ZorvaneTool, HelpGoesToStandardOutput)
{
    // Each expected line includes its newline, so adding an option to a command's usage means
    // changing it here too.
    const std::pair<std::string, std::string> cases[] = {
        {"--help", "usage: zorvane COMMAND [ARGUMENTS]\n"},
        {"help", "usage: zorvane COMMAND [ARGUMENTS]\n"},
        {"help check", "usage: zorvane check DIR|CSD [--strict]\n"},
        {"inspect --help", "usage: zorvane inspect DIR|CSD\n"},
        {"check -h", "usage: zorvane check DIR|CSD [--strict]\n"},
        {"install --help", "usage: zorvane install DIR [--name NAME] [--force] [--module PATH]\n"},
        {"render --help",
         "usage: zorvane render PRODUCT --out OUT [--in IN] [--set CHANNEL=VALUE]... "
         "[--midi FILE]\n"},
        {"show --help",
         "usage: zorvane show PRODUCT [--screenshot PNG] [--seconds S] [--socket] [--headless]\n"},
        {"preview --help",
         "usage: zorvane preview DIR|CSD|PRODUCT [--in FILE] [--port N] [--seconds S]\n"},
    };
    for (const auto& [arguments, firstLine] : cases)
    {
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << arguments;
        EXPECT_EQ(result.out.rfind(firstLine, 0), 0u) << arguments << ": " << result.out;
        EXPECT_EQ(result.err, "") << arguments;
    }
    const ToolRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the whole output, so extra text before or after the three-part
    // version fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(zorvane \d+\.\d+\.\d+\n)")))
        << version.out;
    // Asking for help on an unknown command is a usage error, not a request for help: status 2,
    // and the message goes to standard error.
    const ToolRun unknown = run("help frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zorvane: unknown command 'frobnicate' (try zorvane --help)\n");
}

// Both fail before any window opens: the product is looked up first, then asked for its view.
TEST_F(ZorvaneTool, ShowNeedsAnInstalledProductWithAnEditor)
{
    const fs::path home = root / "home";
    // The module must carry the bundle's name, as in Gain.vst3 and Gain.so, for the bundle to
    // count as installed.
    const fs::path bundle = home / ".vst3" / "Gain.vst3" / "Contents" / "x86_64-linux";
    fs::create_directories(bundle);
    fs::copy_file(VST3_TEST_MODULE, bundle / "Gain.so");
    writeFile(home / "Library" / "ZorvaneAudio" / "Gain" / "Gain.csd", "<CsoundSynthesizer/>\n");
    const std::pair<std::string, std::string> cases[] = {
        {"show Missing", "zorvane: no installed product Missing"},
        {"show Gain", "zorvane: VST3 Test Gain has no editor view"},
    };
    for (const auto& [arguments, errStart] : cases)
    {
        // HOME makes ~/.vst3 the folder built above rather than the developer's own, and the empty
        // DISPLAY leaves no X display to open a window on.
        const auto result =
            zorvane_test::runTool(arguments, root, {{"HOME", home.string()}, {"DISPLAY", ""}});
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err.rfind(errStart, 0), 0u) << arguments << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << arguments;
    }
}

} // namespace
