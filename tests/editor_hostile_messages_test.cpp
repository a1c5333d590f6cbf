// Numbers a page sends outside every range a parameter, a channel or a MIDI byte can take:
// converted without undefined behaviour, out-of-range indexes ignored.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZorvaneEditorDelegate.h"

namespace
{

using nlohmann::json;

// Sends page messages with extreme numbers to a delegate built for 4 parameters and checks what
// comes out of its overrides and its numeric channel callback. RecordingDelegate stores what
// arrives in three vectors, so an empty vector means the message was dropped. One delegate serves
// the whole test and its vectors are not cleared, so the order of the steps matters.
class RecordingDelegate : public ZorvaneEditorDelegate
{
public:
    RecordingDelegate() : ZorvaneEditorDelegate(4)
    {
        onNumericChannelData = [this](const std::string&, float v) { values.push_back(v); };
    }
    void SendParameterValueFromUI(int idx, double) override { indexes.push_back(idx); }
    void SendMidiMsgFromUI(const iplug::IMidiMsg& m) override { midi.push_back(m.mData1); }
    std::vector<float> values;
    std::vector<int> indexes;
    std::vector<int> midi;
};

std::string message(const std::string& command, const std::string& payload)
{
    // The payload goes in as a string, so dump() escapes it and "obj" carries JSON text, with
    // 1e300 spelled as the test wrote it.
    return json{{"command", command}, {"obj", payload}}.dump();
}

TEST(EditorHostileMessages, NumbersBeyondTheirTypesAreClampedOrIgnored)
{
    RecordingDelegate delegate;
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a valid index, so the empty list
    // also rules out wrapping.
    for (const char* payload :
         {R"({"paramIdx": 1e300, "value": 1})", R"({"paramIdx": 4294967297, "value": 1})",
          R"({"paramIdx": -1e300, "value": 1})"})
        delegate.OnMessageFromWebView(message("parameterChange", payload).c_str());
    EXPECT_TRUE(delegate.indexes.empty());

    delegate.OnMessageFromWebView(
        message("parameterChange", R"({"paramIdx": 1.7, "value": 1})").c_str());
    EXPECT_EQ(delegate.indexes, std::vector<int>{1});

    // Index -1 with a channel goes to onNumericChannelData; 1e300 exceeds a float's range and
    // arrives as its largest finite value.
    delegate.OnMessageFromWebView(
        message("parameterChange", R"({"paramIdx": -1, "channel": "c", "value": 1e300})").c_str());
    delegate.OnMessageFromWebView(
        message("parameterChange", R"({"paramIdx": -1, "channel": "c", "value": -1e300})").c_str());
    EXPECT_EQ(delegate.values, (std::vector<float>{std::numeric_limits<float>::max(),
                                                   -std::numeric_limits<float>::max()}));

    delegate.OnMessageFromWebView(
        message("midiMessage", R"({"statusByte": 144, "dataByte1": 1e300, "dataByte2": 0})")
            .c_str());
    EXPECT_TRUE(delegate.midi.empty());
    delegate.OnMessageFromWebView(
        message("midiMessage", R"({"statusByte": 144, "dataByte1": 60.9, "dataByte2": 0})")
            .c_str());
    EXPECT_EQ(delegate.midi, std::vector<int>{60});
}

} // namespace
