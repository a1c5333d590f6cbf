// Messages from the editor page and the scripts the delegate sends back to it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "IFileChooser.h"
#include "ZorvaneEditorDelegate.h"
#include "ZorvaneEditorScripts.h"
#include "ZorvaneJsonDepth.h"
#include "ZorvaneLog.h"
#include "ZorvaneStringFormatter.h"

namespace
{
using nlohmann::json;

// The payload travels as JSON text inside the "obj" string, so it is decoded a second time.
json decodePayload(const json& message)
{
    // at throws when "obj" is missing and get_ref when it is not a string; the reference avoids a
    // copy of the payload text. The depth is measured on this text because the outer check sees
    // the payload only as one string, whatever is nested inside it.
    const auto& text = message.at("obj").get_ref<const std::string&>();
    if (zorvane::jsonNestsTooDeep(text))
        throw std::invalid_argument("the payload nests too deeply");
    return json::parse(text);
}

// Numbers from the page may be any double; converting one outside the target type's range
// is undefined, so each is checked first.
int64_t wholeNumber(const json& value, const char* what)
{
    // Integers skip the detour through double, which would round values beyond 2^53.
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (!value.is_number())
        throw std::invalid_argument(std::string(what) + " is not a number");
    // The fraction is dropped toward zero before the range test: 2.9 gives 2 and -0.5 gives 0.
    const double number = std::trunc(value.get<double>());
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The upper bound is exclusive because 2^63 itself does not fit int64_t, while -2^63 does.
    // Written as a negated condition so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(number >= -limit && number < limit))
        throw std::invalid_argument(std::string(what) + " is out of range");
    return static_cast<int64_t>(number);
}

uint8_t midiByte(const json& value)
{
    return static_cast<uint8_t>(wholeNumber(value, "MIDI byte"));
}

// The fallback is -2 and not -1 because OnMessageFromWebView takes -1 to mean a value for a named
// numeric channel.
int parameterIndex(const json& value)
{
    const int64_t index = wholeNumber(value, "paramIdx");
    // Anything beyond int is no parameter; -2 is ignored like every other unknown index.
    return index >= INT32_MIN && index <= INT32_MAX ? static_cast<int>(index) : -2;
}

// What the file button asks for: "mode" "directory" for a folder (else a file), the patterns
// of "fileType" separated by ';' ("*.wav;*.flac", as populate writes them), a "title".
iplug::FileChooserOptions fileChooserOptions(const json& payload)
{
    iplug::FileChooserOptions options;
    // A missing "mode" compares as null and so means a file. A payload that is no JSON object
    // makes value throw, which OnMessageFromWebView catches.
    const bool directory = payload.value("mode", json()) == "directory";
    options.chooseFiles = !directory;
    options.chooseDirectories = directory;
    if (const auto title = payload.find("title"); title != payload.end() && title->is_string())
        options.title = title->get<std::string>();
    if (const auto types = payload.find("fileType"); types != payload.end() && types->is_string())
    {
        const std::string& text = types->get_ref<const std::string&>();
        size_t start = 0;
        // "*.wav;*.flac" has 12 characters: the first pass takes 0 to 5, the second starts at 6,
        // finds no further ';' and ends at 12, and start becomes 13, which ends the loop. The min
        // turns npos into the text's end; without it end + 1 would wrap to 0 and the loop would
        // never finish.
        while (start <= text.size())
        {
            const size_t end = std::min(text.find(';', start), text.size());
            std::string type = text.substr(start, end - start);
            type.erase(0, type.find_first_not_of(' '));
            // For a piece of spaces only, the line above has already erased everything; npos + 1
            // is then 0, so this erases nothing and the empty piece is skipped.
            type.erase(type.find_last_not_of(' ') + 1);
            if (!type.empty())
                options.fileTypes.push_back(type);
            start = end + 1;
        }
    }
    return options;
}

// NaN is replaced before clamp, which would pass it through. Finite values too large for float are
// limited, so 1e300 becomes about 3.4e38. A value that is not a number throws.
float channelValue(const json& value)
{
    const double number = value.get<double>();
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::isnan(number) ? 0.0 : std::clamp(number, -largest, largest));
}
} // namespace

// Decodes the outer message, then picks a branch by "command"; an unknown command matches none and
// is dropped silently. "obj" is decoded only in branches that use it, so the two setup commands
// may omit it. The callbacks run inside the try as well, so a std::exception thrown by one is
// logged like a decoding error.
void ZorvaneEditorDelegate::OnMessageFromWebView(const char* jsonStr)
{
    // A faulty page must never take the host down: every decoding error is logged and the
    // message ignored.
    try
    {
        // A string_view must not be built from a null pointer; the empty text used instead is no
        // valid JSON and ends in the catch below.
        const std::string_view text = jsonStr != nullptr ? jsonStr : "";
        if (zorvane::jsonNestsTooDeep(text))
            throw std::invalid_argument("the message nests too deeply");
        const json message = json::parse(text);
        const std::string command = message.at("command").get<std::string>();

        if (command == "fileOpen")
        {
            const json payload = decodePayload(message);
            const std::string channel = payload.at("channel").get<std::string>();
            // The result can be ignored: a refusal is already logged there, and a chosen path
            // comes back through onStringChannelData, possibly before this call returns.
            OpenFileBrowser(channel, fileChooserOptions(payload));
        }
        else if (command == "parameterChange")
        {
            const json payload = decodePayload(message);
            auto channelType = payload.find("channelType");
            // Tested before "paramIdx" is read, so a string message needs no index.
            if (channelType != payload.end() && *channelType == "string")
            {
                if (onStringChannelData)
                    onStringChannelData(payload.at("channel").get<std::string>(),
                                        payload.at("value").get<std::string>());
                return;
            }
            const int paramIdx = parameterIndex(payload.at("paramIdx"));
            if (paramIdx == -1)
            {
                // Both fields are decoded before the slot is tested, so a faulty message is logged
                // even when no callback is set.
                const std::string channel = payload.at("channel").get<std::string>();
                const float value = channelValue(payload.at("value"));
                if (onNumericChannelData)
                    onNumericChannelData(channel, value);
                return;
            }
            const double value = payload.at("value").get<double>();
            // Indexes run from 0 to NParams() - 1; others, including the -2 from parameterIndex,
            // are ignored without a log record.
            if (paramIdx >= 0 && paramIdx < NParams())
                SendParameterValueFromUI(paramIdx, value);
        }
        else if (command == "parameterGestureBegin" || command == "parameterGestureEnd")
        {
            const int paramIdx = decodePayload(message).at("paramIdx").get<int>();
            if (command == "parameterGestureBegin")
                BeginInformHostOfParamChangeFromUI(paramIdx);
            else
                EndInformHostOfParamChangeFromUI(paramIdx);
        }
        else if (command == "widgetStateUpdate")
        {
            const json payload = decodePayload(message);
            if (onWidgetStateUpdate)
                onWidgetStateUpdate(payload);
        }
        else if (command == "zorvaneSetupComplete")
        {
            if (onSetupComplete)
                onSetupComplete();
        }
        else if (command == "zorvaneIsReadyToLoad")
        {
            if (onReadyToLoad)
                onReadyToLoad();
        }
        else if (command == "midiMessage")
        {
            const json payload = decodePayload(message);
            // All three bytes must decode before the message is built; if one is missing, at
            // throws and nothing is sent.
            SendMidiMsgFromUI(iplug::IMidiMsg(0, midiByte(payload.at("statusByte")),
                                              midiByte(payload.at("dataByte1")),
                                              midiByte(payload.at("dataByte2"))));
        }
    }
    catch (const std::exception& error)
    {
        zorvane::LogInfo() << "Ignoring an invalid message from the editor page: " << error.what();
    }
}

void ZorvaneEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value,
                                                           bool /*normalized*/)
{
    // The framework passes normalised values here, so the flag is not consulted.
    std::vector<char> script(static_cast<size_t>(maxScriptLength));
    // Parameter 3 at 0.5 ends the script with "sendParameterValueFromEditor(3, 0.500000);".
    // snprintf cuts what does not fit, so maxScriptLength must cover the whole script and its
    // terminating zero.
    std::snprintf(script.data(), script.size(), zorvane::kParameterValueScript, paramIdx, value);
    EvaluateJavaScript(script.data());
}

void ZorvaneEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double normalizedValue)
{
    std::vector<char> script(static_cast<size_t>(maxScriptLength));
    // Control 7 at 0.25 gives "SCVFD(7, 0.250000)"; the same length limit applies as for
    // parameters.
    std::snprintf(script.data(), script.size(), zorvane::kControlValueScript, ctrlTag,
                  normalizedValue);
    EvaluateJavaScript(script.data());
}

void ZorvaneEditorDelegate::SendMidiMsgFromDelegate(const iplug::IMidiMsg& msg)
{
    // The bytes are passed as int so that they are numbers to format, not characters: a status of
    // 0x90 fills the first placeholder as 144.
    EvaluateJavaScript(
        zorvane::StringFormatter::format(zorvane::kMidiEventTemplate, static_cast<int>(msg.mStatus),
                                         static_cast<int>(msg.mData1), static_cast<int>(msg.mData2))
            .c_str());
}
