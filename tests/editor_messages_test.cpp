// Messages from the editor page reach the right slot or framework call; faulty messages are
// logged and ignored; the delegate's own scripts are byte-exact.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "IFileChooser.h"
#include "ZorvaneEditorDelegate.h"
#include "ZorvaneEditorScripts.h"
#include "webview/RecordingWebViewBackend.h"

namespace
{
using nlohmann::json;

// Every slot and framework call a page message can end in is replaced by a line of text appended
// to one vector, so a single comparison checks the target, the arguments and the order. The
// overrides don't call the base class, so a recorded call goes no further.
class RecordingDelegate : public ZorvaneEditorDelegate
{
public:
    // The 4 is what the index cases below lean on: parameterChange with paramIdx 2 is delivered,
    // with paramIdx 4 it must leave no record.
    RecordingDelegate() : ZorvaneEditorDelegate(4)
    {
        // The callbacks capture this, so a delegate must stay where it was built: a copy would go
        // on writing into the first object's calls.
        onStringChannelData = [this](const std::string& c, const std::string& v)
        { calls.push_back("string " + c + "=" + v); };
        // std::to_string writes six decimals, so 0.5 is recorded as "0.500000"; the expected
        // strings have to be spelled the same way.
        onNumericChannelData = [this](const std::string& c, float v)
        { calls.push_back("numeric " + c + "=" + std::to_string(v)); };
        // dump() without an indent gives compact text with the keys in sorted order, so the
        // expected string doesn't depend on the order in which the page wrote them.
        onWidgetStateUpdate = [this](const json& w) { calls.push_back("state " + w.dump()); };
        onSetupComplete = [this] { calls.push_back("setupComplete"); };
        onReadyToLoad = [this] { calls.push_back("readyToLoad"); };
    }
    void SendParameterValueFromUI(int idx, double value) override
    {
        calls.push_back("param " + std::to_string(idx) + "=" + std::to_string(value));
    }
    void BeginInformHostOfParamChangeFromUI(int idx) override
    {
        calls.push_back("begin " + std::to_string(idx));
    }
    void EndInformHostOfParamChangeFromUI(int idx) override
    {
        calls.push_back("end " + std::to_string(idx));
    }
    void SendMidiMsgFromUI(const iplug::IMidiMsg& m) override
    {
        calls.push_back("midi " + std::to_string(m.mStatus) + " " + std::to_string(m.mData1) + " " +
                        std::to_string(m.mData2) + " @" + std::to_string(m.mOffset));
    }
    std::vector<std::string> calls;
};

// A page message whose payload is posted as JSON text, as the page does.
std::string message(const std::string& command, const json& payload)
{
    // The payload is encoded twice: dumped to text first, then stored as a JSON string, whose
    // quotes the outer dump escapes. {"paramIdx":3} thus travels as "{\"paramIdx\":3}". A payload
    // of {} is a null value and travels as the text "null", which one of the faulty cases uses.
    return json{{"command", command}, {"obj", payload.dump()}}.dump();
}

// Installs a scripted file chooser for the length of a scope. The chooser is global state, so it
// has to be taken out again even when an ASSERT leaves the test early. Scopes must not be nested:
// the destructor sets null, not the chooser that was there before.
struct ChooserScope
{
    // Ownership is shared, so the test keeps its own pointer and can still read the requests after
    // handing the chooser over.
    explicit ChooserScope(std::shared_ptr<iplug::ScriptedFileChooser> c)
    {
        iplug::IFileChooser::SetFileChooser(std::move(c));
    }
    ~ChooserScope() { iplug::IFileChooser::SetFileChooser(nullptr); }
};

struct DispatchCase
{
    std::string text;
    // The complete list of expected records, in order; an empty list means that the message must
    // not reach any recorded call.
    std::vector<std::string> calls;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase>
{
};

// The message's words: "parameterChange_obj_paramIdx_2_value_0_25".
std::string dispatchCaseName(const testing::TestParamInfo<DispatchCase>& info)
{
    // JSON keys are dumped in sorted order, so "command" comes first in a built message and its 8
    // characters "command_" would open nearly every name. Texts without that start, such as "not
    // json", keep their whole name. GoogleTest needs the names to be unique within one
    // instantiation.
    std::string name = zorvane_test::caseName(info.param.text);
    return name.starts_with("command_") ? name.substr(8) : name;
}

TEST_P(Dispatch, ReachesTheRightSlot)
{
    RecordingDelegate delegate;
    delegate.OnMessageFromWebView(GetParam().text.c_str());
    // Comparing whole vectors also fails on an extra call, such as a parameter message that
    // reached a channel slot as well.
    EXPECT_EQ(delegate.calls, GetParam().calls);
}

// These cases fix how the form of a parameterChange is chosen: channelType "string" goes to the
// string slot, a valid paramIdx to the parameter, and paramIdx -1 with a channel to the numeric
// slot. Index -2 without a channel does nothing. Commands are matched by case, so
// "ZorvaneIsReadyToLoad" is unknown while "zorvaneIsReadyToLoad" is delivered.
INSTANTIATE_TEST_SUITE_P(
    Commands, Dispatch,
    ::testing::Values(
        DispatchCase{message("parameterChange", {{"paramIdx", 2}, {"value", 0.25}}),
                     {"param 2=0.250000"}},
        DispatchCase{message("parameterChange",
                             {{"channelType", "string"}, {"channel", "mode"}, {"value", "fast"}}),
                     {"string mode=fast"}},
        DispatchCase{
            message("parameterChange", {{"paramIdx", -1}, {"channel", "level"}, {"value", 0.5}}),
            {"numeric level=0.500000"}},
        // A "channelType" other than "string" selects the numeric form.
        DispatchCase{
            message("parameterChange", {{"channelType", "number"}, {"paramIdx", 1}, {"value", 1}}),
            {"param 1=1.000000"}},
        DispatchCase{message("parameterChange", {{"paramIdx", 4}, {"value", 0.5}}), {}},
        DispatchCase{message("parameterChange", {{"paramIdx", -2}, {"value", 0.5}}), {}},
        DispatchCase{
            message("midiMessage", {{"statusByte", 144}, {"dataByte1", 60}, {"dataByte2", 100}}),
            {"midi 144 60 100 @0"}},
        DispatchCase{message("widgetStateUpdate", {{"channel", "gain"}, {"value", 1}}),
                     {"state {\"channel\":\"gain\",\"value\":1}"}},
        DispatchCase{message("parameterGestureBegin", {{"paramIdx", 3}}), {"begin 3"}},
        DispatchCase{message("parameterGestureEnd", {{"paramIdx", 3}}), {"end 3"}},
        DispatchCase{R"({"command":"zorvaneSetupComplete","obj":"not read"})", {"setupComplete"}},
        DispatchCase{R"({"command":"zorvaneIsReadyToLoad"})", {"readyToLoad"}},
        DispatchCase{R"({"command":"ZorvaneIsReadyToLoad","obj":"{}"})", {}},
        DispatchCase{R"({"command":"somethingElse","obj":"{}"})", {}}),
    dispatchCaseName);

// Each of these is a fault of the page: it is logged and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    FaultyMessages, Dispatch,
    ::testing::Values(
        DispatchCase{"not json", {}}, DispatchCase{"", {}}, DispatchCase{R"({"obj":"{}"})", {}},
        DispatchCase{R"({"command":7})", {}}, DispatchCase{R"({"command":"parameterChange"})", {}},
        DispatchCase{R"({"command":"parameterChange","obj":{"paramIdx":1}})", {}},
        DispatchCase{R"({"command":"parameterChange","obj":"{bad"})", {}},
        DispatchCase{message("parameterChange", {{"value", 0.5}}), {}},
        DispatchCase{message("parameterChange", {{"paramIdx", 1}, {"value", "x"}}), {}},
        DispatchCase{message("parameterChange",
                             {{"channelType", "string"}, {"channel", "mode"}, {"value", 3}}),
                     {}},
        DispatchCase{
            message("midiMessage", {{"statusByte", "144"}, {"dataByte1", 60}, {"dataByte2", 100}}),
            {}},
        DispatchCase{message("midiMessage", {{"statusByte", 144}}), {}},
        DispatchCase{message("parameterGestureBegin", {{"paramIdx", "3"}}), {}},
        DispatchCase{message("parameterGestureEnd", {}), {}},
        DispatchCase{message("fileOpen", {{"notChannel", "x"}}), {}}),
    dispatchCaseName);

TEST(EditorMessages, FaultyMessageIsLogged)
{
    RecordingDelegate delegate;
    ::testing::internal::CaptureStdout();
    delegate.OnMessageFromWebView(R"({"command":"parameterChange","obj":"{bad"})");
    // Ends the capture before the check, so that a failure's own report is printed normally.
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Looks for the fixed opening of the log line only; what follows the colon is free to vary.
    EXPECT_NE(out.find("Zorvane INFO: Ignoring an invalid message from the editor page: "),
              std::string::npos)
        << out;
}

TEST(EditorMessages, FileOpenSendsTheChoiceAndEmptyTextOnCancel)
{
    auto chooser = std::make_shared<iplug::ScriptedFileChooser>();
    // The scripted answers are used up in the order they are added: the first message gets the
    // path, the second the cancel.
    chooser->AddChoice("/tmp/loop.wav");
    chooser->AddCancel();
    ChooserScope scope(chooser);

    RecordingDelegate delegate;
    const std::string open = message("fileOpen", {{"channel", "sample"}});
    delegate.OnMessageFromWebView(open.c_str());
    delegate.OnMessageFromWebView(open.c_str());
    // A cancel still calls the string slot, with empty text, so the second record is "string
    // sample=" and not a missing entry.
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"string sample=/tmp/loop.wav", "string sample="}));
    EXPECT_EQ(chooser->Requests().size(), 2u);
}

TEST(EditorMessages, FileOpenAsksForWhatTheButtonNames)
{
    struct Case
    {
        json payload;
        bool directory;
        std::vector<std::string> fileTypes;
        std::string title;
    };
    const Case cases[] = {
        {{{"channel", "sample"}}, false, {}, ""},
        {{{"channel", "sample"}, {"mode", "directory"}, {"title", "Samples"}}, true, {}, "Samples"},
        {{{"channel", "sample"}, {"mode", "file"}, {"fileType", "*.wav; *.flac;;"}},
         false,
         {"*.wav", "*.flac"},
         ""},
        // Kinds the page cannot mean are a file's panel of any file.
        {{{"channel", "sample"}, {"mode", 3}, {"fileType", 7}, {"title", false}}, false, {}, ""},
    };
    for (const auto& c : cases)
    {
        // A new chooser for each payload, so that Requests()[0] below belongs to this payload.
        auto chooser = std::make_shared<iplug::ScriptedFileChooser>();
        ChooserScope scope(chooser);
        RecordingDelegate delegate;
        const std::string open = message("fileOpen", c.payload);
        delegate.OnMessageFromWebView(open.c_str());
        // Must be an ASSERT: with no request, the index on the next line would read past the end.
        ASSERT_EQ(chooser->Requests().size(), 1u) << c.payload.dump();
        const auto& options = chooser->Requests()[0];
        EXPECT_EQ(options.chooseDirectories, c.directory) << c.payload.dump();
        EXPECT_EQ(options.chooseFiles, !c.directory) << c.payload.dump();
        // "*.wav; *.flac;;" is split at the semicolons, the space is trimmed and the empty pieces
        // are dropped, which leaves two patterns.
        EXPECT_EQ(options.fileTypes, c.fileTypes) << c.payload.dump();
        EXPECT_EQ(options.title, c.title) << c.payload.dump();
    }
}

// Scripts need an open web view that is not loading a page.
struct OpenDelegate
{
    OpenDelegate() { delegate.OpenWebView(nullptr, 0, 0, 600, 600); }
    // Declared before the delegate, so the recording backend is in place when the constructor
    // opens the web view and is destroyed after the delegate.
    iplug::ScopedRecordingWebView web;
    RecordingDelegate delegate;
};

TEST(EditorScripts, ParameterValueScript)
{
    OpenDelegate open;
    open.delegate.SendParameterValueFromDelegate(3, 0.5, true);
    // One third shows the rounding to six decimals, 0.333333. The last argument differs between
    // the two calls, yet the script has the same form.
    open.delegate.SendParameterValueFromDelegate(0, 1.0 / 3.0, false);
    ASSERT_EQ(open.web->scripts.size(), 2u);
    // The typeof guard is part of the expected text: on a page that doesn't define the function
    // the script does nothing instead of raising an error.
    EXPECT_EQ(open.web->scripts[0], "if (typeof sendParameterValueFromEditor !== \"undefined\") "
                                    "sendParameterValueFromEditor(3, 0.500000);");
    EXPECT_EQ(open.web->scripts[1], "if (typeof sendParameterValueFromEditor !== \"undefined\") "
                                    "sendParameterValueFromEditor(0, 0.333333);");
}

TEST(EditorScripts, ControlValueScript)
{
    OpenDelegate open;
    open.delegate.SendControlValueFromDelegate(7, 0.25);
    ASSERT_EQ(open.web->scripts.size(), 1u);
    EXPECT_EQ(open.web->scripts[0], "SCVFD(7, 0.250000)");
}

TEST(EditorScripts, MidiEventScriptFillsTheTemplate)
{
    // Pins the template's length, since the size expected below is worked out from it: 423 - 6 + 8
    // = 425.
    EXPECT_EQ(std::string(zorvane::kMidiEventTemplate).size(), 423u);
    OpenDelegate open;
    open.delegate.SendMidiMsgFromDelegate(iplug::IMidiMsg(0, 144, 60, 100));
    ASSERT_EQ(open.web->scripts.size(), 1u);
    const std::string& script = open.web->scripts[0];
    EXPECT_EQ(script.size(), 423u - 6u + 8u); // "144", "60" and "100" replace three "<>"
    // The three lines are matched together with their indentation, which shows that the values
    // fill the placeholders in the order status, data1, data2.
    EXPECT_NE(script.find("                status: 144,\n"
                          "                data1: 60,\n"
                          "                data2: 100\n"),
              std::string::npos)
        << script;
    EXPECT_EQ(script.find("<>"), std::string::npos);
}

TEST(EditorScripts, DroppedWithoutAWebView)
{
    // The backend is installed but OpenWebView is not called, so an empty script list shows that
    // the delegate dropped the value.
    iplug::ScopedRecordingWebView web;
    RecordingDelegate delegate;
    delegate.SendParameterValueFromDelegate(0, 0.5, true);
    EXPECT_TRUE(web->scripts.empty());
}

} // namespace
