// The desktop file chooser with stand-in chooser programs: the arguments each dialect gets,
// the answers (chosen, cancelled, failed), the idle that keeps running while the panel waits,
// the plug-in's file request through it, and the desktop defaults that install it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "DesktopEditorDefaults.h"
#include "DesktopFileChooser.h"
#include "IFileChooser.h"
#include "ProcessorFixtures.h"
#include "ZorvaneCsoundCompat.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{

namespace fs = std::filesystem;
using iplug::DesktopFileChooser;
using iplug::FileChooserOptions;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using Dialect = DesktopFileChooser::Dialect;

// Sets an environment variable (or unsets it, for nullopt) for the object's lifetime.
class ScopedEnv
{
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the object; the callers
    // here pass string literals. The old value is copied into a string before set() runs, because
    // the pointer from getenv need not stay valid once the environment changes.
    ScopedEnv(const char* name, std::optional<std::string> value) : mName(name)
    {
        if (const char* old = std::getenv(name))
            mOld = old;
        set(value);
    }
    ~ScopedEnv() { set(mOld); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(mName, value->c_str(), 1);
        else
            unsetenv(mName);
    }
    const char* mName;
    // Empty means the variable did not exist before, which is different from existing with an
    // empty value: the destructor then unsets it instead of setting it to "".
    std::optional<std::string> mOld;
};

// A directory of stand-in chooser programs (shell scripts, which the chooser runs directly).
class FakePrograms
{
public:
    FakePrograms()
    {
        std::string pattern = (fs::temp_directory_path() / "zorvane-chooser-XXXXXX").string();
        // mkdtemp overwrites the six X's in place and creates the directory, so pattern holds the
        // real path afterwards. It has to succeed before directory is set, since the destructor
        // deletes whatever directory names.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary directory");
        directory = pattern;
    }
    ~FakePrograms()
    {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    // Writes an executable script; it records its arguments, one a line, in <name>.args.
    std::string add(const std::string& name, const std::string& body) const
    {
        const std::string path = directory + "/" + name;
        // The recording loop comes before the body, so the arguments are on disk even when the
        // body exits early or kills its own shell. The stream is a temporary, closed at the end of
        // this statement; a script still open for writing could be refused by the system when it
        // is started.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            << path << ".args'\n"
                            << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Gives an empty list when the program was not run, as the file then does not exist. An
    // argument that itself contains a line feed would come back as two entries.
    std::vector<std::string> argumentsOf(const std::string& program) const
    {
        std::ifstream stream(program + ".args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    std::string directory;
};

FileChooserOptions filesAndDirectories()
{
    return FileChooserOptions{};
}

struct ArgumentCase
{
    Dialect dialect;
    bool files;
    bool directories;
    bool multiple;
    std::vector<std::string> types;
    std::vector<std::string> arguments;
};

// GoogleTest finds this by argument lookup and prints the expected arguments for a failing case
// instead of the struct's raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.arguments);
}

class ChooserArguments : public testing::TestWithParam<ArgumentCase>
{
};

// What is asked of which program: "Zenity_Files_Several_wav_aif_flac".
std::string argumentCaseName(const testing::TestParamInfo<ArgumentCase>& info)
{
    const ArgumentCase& c = info.param;
    // Test names within a suite must be unique, so two cases that differ in none of the parts
    // joined here would clash. The expected arguments are not part of the name.
    std::string name = c.dialect == Dialect::kZenity ? "Zenity" : "KDialog";
    name += c.files && c.directories ? " FilesAndDirectories"
            : c.files                ? " Files"
            : c.directories          ? " Directories"
                                     : " Nothing";
    if (c.multiple)
        name += " Several";
    for (const auto& type : c.types)
        name += " " + type;
    return zorvane_test::caseName(name);
}

TEST_P(ChooserArguments, AskTheProgramForWhatWasRequested)
{
    const auto& c = GetParam();
    // The program path is a placeholder: Arguments() is asked for the list and no panel is opened.
    // The last parameter is the start directory, which must reappear in the expected lists.
    DesktopFileChooser chooser("/usr/bin/x", c.dialect, "/home/me");
    FileChooserOptions options;
    options.chooseFiles = c.files;
    options.chooseDirectories = c.directories;
    options.allowMultiple = c.multiple;
    options.fileTypes = c.types;
    EXPECT_EQ(chooser.Arguments(options), c.arguments);
}

// Zenity gets the start directory with a slash at the end, KDialog without one. A directory
// request drops the file types: "wav" leaves no filter in the second case. Types may be written
// "wav", ".aif" or "*.flac", and each becomes a "*.ext" pattern, joined by spaces into a single
// argument.
INSTANTIATE_TEST_SUITE_P(
    Dialects, ChooserArguments,
    testing::Values(
        // Files and directories at once: neither program offers both, so a file is asked for.
        ArgumentCase{Dialect::kZenity,
                     true,
                     true,
                     false,
                     {},
                     {"--file-selection", "--title=Open", "--filename=/home/me/"}},
        ArgumentCase{Dialect::kZenity,
                     false,
                     true,
                     false,
                     {"wav"},
                     {"--file-selection", "--title=Open", "--directory", "--filename=/home/me/"}},
        ArgumentCase{Dialect::kZenity,
                     true,
                     false,
                     true,
                     {"wav", ".aif", "*.flac"},
                     {"--file-selection", "--title=Open", "--multiple", "--separator=\n",
                      "--filename=/home/me/", "--file-filter=*.wav *.aif *.flac"}},
        ArgumentCase{Dialect::kKDialog,
                     true,
                     true,
                     false,
                     {},
                     {"--title", "Open", "--getopenfilename", "/home/me"}},
        ArgumentCase{Dialect::kKDialog,
                     false,
                     true,
                     false,
                     {},
                     {"--title", "Open", "--getexistingdirectory", "/home/me"}},
        ArgumentCase{Dialect::kKDialog,
                     true,
                     false,
                     false,
                     {"wav", "ogg"},
                     {"--title", "Open", "--getopenfilename", "/home/me", "*.wav *.ogg"}}),
    argumentCaseName);

// A panel that answers once the idle has run while it was open (or, should the idle never run,
// after half a minute): what the test sees does not depend on how fast the machine is.
std::string answerAfterIdle(const std::string& flag, const std::string& answer)
{
    // 3000 sleeps of 0.01 s make up the half minute. The flag path is put in single quotes, while
    // the answer is pasted in as shell code, so callers do their own quoting in it.
    return "i=0\nwhile [ ! -e '" + flag +
           "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n" + answer + "\n";
}

TEST(DesktopFileChooser, TheAnswerComesWhileTheIdleKeepsRunning)
{
    FakePrograms programs;
    // The flag lies in the programs' directory, so it does not exist at the start and is removed
    // along with the scripts.
    const std::string idled = programs.directory + "/idled";
    const std::string program = programs.add(
        "zenity", answerAfterIdle(idled, "printf '%s\\n' '/home/me/my loops/kick \"1\".wav'"));
    DesktopFileChooser chooser(program, Dialect::kZenity, "/home/me");
    FileChooserOptions options = filesAndDirectories();
    int idleCalls = 0;
    // Creating the flag file is what releases the waiting script. A chooser that blocked without
    // calling this would still return after the script's time limit, and the count of 0 would then
    // fail the test instead of hanging it.
    options.whileWaiting = [&]
    {
        ++idleCalls;
        std::ofstream{idled};
    };

    EXPECT_EQ(chooser.ChooseFile(options), "/home/me/my loops/kick \"1\".wav");
    EXPECT_GT(idleCalls, 0) << "the idle ran while the panel was open";
    // Passed as an argument vector: nothing was split or interpreted by a shell.
    EXPECT_THAT(programs.argumentsOf(program), ElementsAreArray(chooser.Arguments(options)));
}

struct AnswerCase
{
    std::string name;
    std::string script;
    bool multiple;
    // nullopt stands for no choice, whether the user cancelled or the program failed; the logged
    // text tells the two apart.
    std::optional<std::string> answer;
    std::string logged; // empty: no record expected
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChooserAnswers : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(ChooserAnswers, BecomeAPathOrACancel)
{
    const auto& c = GetParam();
    FakePrograms programs;
    DesktopFileChooser chooser(programs.add("chooser", c.script), Dialect::kKDialog);
    FileChooserOptions options;
    options.allowMultiple = c.multiple;
    // The records are read from standard output, so the capture has to start before the panel runs
    // and be collected before the checks below.
    testing::internal::CaptureStdout();
    const auto answer = chooser.ChooseFile(options);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, c.answer);
    if (c.logged.empty())
        EXPECT_THAT(output, testing::Not(HasSubstr("file chooser"))) << output;
    else
        EXPECT_THAT(output, testing::AllOf(HasSubstr("Zorvane INFO: Zorvane file chooser: "),
                                           HasSubstr(c.logged)));
}

// Status 1 and an empty answer with status 0 are quiet cancels. Status 3 voids the path already
// printed and leaves a record, as does death by a signal. With two paths printed, the first is
// returned.
INSTANTIATE_TEST_SUITE_P(
    Programs, ChooserAnswers,
    testing::Values(AnswerCase{"NoFinalLineFeed", "printf /tmp/a.wav\n", false, "/tmp/a.wav", ""},
                    AnswerCase{"FirstOfSeveral", "printf '/tmp/a.wav\\n/tmp/b.wav\\n'\n", true,
                               "/tmp/a.wav", ""},
                    AnswerCase{"Cancelled", "exit 1\n", false, std::nullopt, ""},
                    AnswerCase{"NothingChosen", "exit 0\n", false, std::nullopt, ""},
                    AnswerCase{"Failed", "printf /tmp/a.wav\nexit 3\n", false, std::nullopt,
                               "ended with status 3"},
                    AnswerCase{"Killed", "kill -9 $$\n", false, std::nullopt,
                               "was ended by signal 9"},
                    // A helper it leaves behind may hold the output open: its exit decides.
                    AnswerCase{"LeavesAHelperRunning", "sleep 2 &\nprintf /tmp/a.wav\n", false,
                               "/tmp/a.wav", ""}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A program that cannot be started gives the same nullopt as a cancel, so the caller needs no
// separate error path; the record names the program.
TEST(DesktopFileChooser, AProgramThatCannotStartIsLoggedAndCancels)
{
    DesktopFileChooser chooser("/nonexistent/zenity", Dialect::kZenity);
    testing::internal::CaptureStdout();
    EXPECT_EQ(chooser.ChooseFile(filesAndDirectories()), std::nullopt);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("file chooser: cannot start /nonexistent/zenity"));
}

// The plug-in's idle is what keeps running while its page's file panel is open.
class IdleCountingProcessor : public ZorvaneProcessor
{
public:
    explicit IdleCountingProcessor(std::string idledFlag)
        : ZorvaneProcessor(iplug::InstanceInfo{}), flag(std::move(idledFlag))
    {
    }
    void OnIdle() override
    {
        ++idleCalls;
        std::ofstream{flag};
        ZorvaneProcessor::OnIdle();
    }
    int idleCalls = 0;
    const std::string flag; // made by every idle call
};

TEST(DesktopFileChooser, PagesFileRequestRunsThePluginsIdleUntilTheChoiceReachesCsound)
{
    using namespace zorvane_test;
    iplug::ScopedRecordingWebView web;
    TestProduct product(makeOrchestraCsd(sectionWith(""), "instr 1\nendin\n"));
    FakePrograms programs;
    const std::string idled = programs.directory + "/idled";
    // The chooser is set for the whole process, not for one plug-in, so the processor made below
    // picks it up without being handed it. It is taken out again after the request, before
    // programs deletes the script it points to.
    iplug::IFileChooser::SetFileChooser(std::make_shared<DesktopFileChooser>(
        programs.add("zenity", answerAfterIdle(idled, "echo /tmp/loop.wav")), Dialect::kZenity));
    IdleCountingProcessor plugin(idled);
    plugin.OpenWindow(nullptr);
    ASSERT_TRUE(web->SimulatePageLoaded());

    // The obj member is a JSON text inside a JSON string, hence the escaped quotes; it names the
    // channel that receives the path. The call returns after the panel has answered, so the
    // channel can be read straight away.
    ASSERT_TRUE(web->SimulateMessage(R"({"command":"fileOpen","obj":"{\"channel\":\"sample\"}"})"));
    iplug::IFileChooser::SetFileChooser(nullptr);
    EXPECT_GT(plugin.idleCalls, 0);
    // Zeroed so that the comparison below reads an empty string, not stray bytes, if nothing is
    // written to it.
    char text[256] = {};
    csoundGetStringChannel(plugin.engine.csound, "sample", text);
    EXPECT_STREQ(text, "/tmp/loop.wav");
}

TEST(DesktopEditorDefaults, InstallTheFirstChooserFoundWhenThereIsADisplay)
{
    FakePrograms programs;
    programs.add("kdialog", "");
    // PATH is replaced, not extended, so a zenity or kdialog installed on the machine cannot be
    // found. WAYLAND_DISPLAY is unset so that DISPLAY alone decides whether there is a display.
    ScopedEnv path("PATH", programs.directory);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    {
        ScopedEnv display("DISPLAY", std::nullopt);
        iplug::UseDesktopEditorDefaults();
        EXPECT_EQ(iplug::IFileChooser::GetFileChooser(), nullptr) << "no display, no panel";
    }
    ScopedEnv display("DISPLAY", ":0");
    iplug::UseDesktopEditorDefaults();
    // The cast gives null both for no chooser and for one of another type, so it must be checked
    // before it is used.
    auto chooser =
        std::dynamic_pointer_cast<DesktopFileChooser>(iplug::IFileChooser::GetFileChooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->GetDialect(), Dialect::kKDialog);

    // The kdialog script stays in place, so this tests the preference between two programs, and
    // also that a repeated call replaces the chooser installed before.
    programs.add("zenity", ""); // preferred when both are there
    iplug::UseDesktopEditorDefaults();
    chooser = std::dynamic_pointer_cast<DesktopFileChooser>(iplug::IFileChooser::GetFileChooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->GetDialect(), Dialect::kZenity);
    EXPECT_EQ(chooser->GetProgram(), programs.directory + "/zenity");

    // Both settings outlive the test, so they are cleared for the tests that run after it in the
    // same process.
    iplug::IFileChooser::SetFileChooser(nullptr);
    iplug::IWebView::SetBackendFactory(nullptr);
}

} // namespace
