// Messages from the editor page and the scripts the delegate sends back to it.
#include <cstdio>
#include <string>
#include <vector>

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
    // at and get_ref throw when "obj" is missing or is not a string; the catch in
    // OnMessageFromWebView turns that into a log record.
    const auto& text = message.at("obj").get_ref<const std::string&>();
    if (zorvane::jsonNestsTooDeep(text))
        throw std::invalid_argument("the payload nests too deeply");
    return json::parse(text);
}

// Fractions are cut off and only the low eight bits are kept, so 144.7 gives 144 and 256 gives 0.
uint8_t midiByte(const json& value)
{
    if (!value.is_number())
        throw std::invalid_argument("MIDI byte is not a number");
    return static_cast<uint8_t>(value.get<int64_t>());
}
} // namespace

// Parses the outer message and picks a branch by its command; a command that matches none is
// ignored without a record. The catch also covers the callbacks run from here, as far as their
// exceptions derive from std::exception.
void ZorvaneEditorDelegate::OnMessageFromWebView(const char* jsonStr)
{
    // A faulty page must never take the host down: every decoding error is logged and the
    // message ignored.
    try
    {
        // A null message becomes empty text, which the parser rejects with an exception like other
        // malformed input.
        const std::string_view text = jsonStr != nullptr ? jsonStr : "";
        if (zorvane::jsonNestsTooDeep(text))
            throw std::invalid_argument("the message nests too deeply");
        const json message = json::parse(text);
        const std::string command = message.at("command").get<std::string>();

        if (command == "fileOpen")
        {
            // Decoded before the panel opens, so a payload that does not parse is refused without
            // bothering the user.
            const json payload = decodePayload(message);
            OpenFileBrowser();
            const std::string channel = payload.at("channel").get<std::string>();
            // A cancelled panel leaves selectedFilePath empty, and that empty path is still
            // delivered to the channel.
            if (onStringChannelData)
                onStringChannelData(channel, selectedFilePath);
        }
        else if (command == "parameterChange")
        {
            const json payload = decodePayload(message);
            auto channelType = payload.find("channelType");
            // A string value goes to its named channel and never reaches the parameter code, so
            // such a message needs no paramIdx.
            if (channelType != payload.end() && *channelType == "string")
            {
                if (onStringChannelData)
                    onStringChannelData(payload.at("channel").get<std::string>(),
                                        payload.at("value").get<std::string>());
                return;
            }
            const int paramIdx = payload.at("paramIdx").get<int>();
            // Index -1 marks a numeric channel that is no plug-in parameter: it is addressed by
            // name through the callback.
            if (paramIdx == -1)
            {
                const std::string channel = payload.at("channel").get<std::string>();
                const float value = payload.at("value").get<float>();
                if (onNumericChannelData)
                    onNumericChannelData(channel, value);
                return;
            }
            const double value = payload.at("value").get<double>();
            // With 8 parameters the indexes 0 to 7 pass; others are dropped silently, whereas a
            // missing or non-numeric field is logged.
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
    // snprintf writes at most maxScriptLength bytes including the terminator, so at the default
    // 1024 a script is cut after 1023 characters. The script's format must take an int and then a
    // double.
    std::snprintf(script.data(), script.size(), zorvane::kParameterValueScript, paramIdx, value);
    EvaluateJavaScript(script.data());
}

void ZorvaneEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double normalizedValue)
{
    std::vector<char> script(static_cast<size_t>(maxScriptLength));
    std::snprintf(script.data(), script.size(), zorvane::kControlValueScript, ctrlTag,
                  normalizedValue);
    EvaluateJavaScript(script.data());
}

void ZorvaneEditorDelegate::SendMidiMsgFromDelegate(const iplug::IMidiMsg& msg)
{
    // The status byte and the two data bytes fill the placeholders from left to right. The
    // temporary string lives until EvaluateJavaScript returns, so its c_str() stays valid
    // throughout the call.
    EvaluateJavaScript(
        zorvane::StringFormatter::format(zorvane::kMidiEventTemplate, static_cast<int>(msg.mStatus),
                                         static_cast<int>(msg.mData1), static_cast<int>(msg.mData2))
            .c_str());
}
