// Widget look-up, the two page update scripts and the channel setters.
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneParser.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{

// The page evaluates these: the channel is a JavaScript string literal, the widget's JSON text a
// template literal the page parses.
const char* const kScriptStart = "\n        window.postMessage({\n"
                                 "            command: \"widgetUpdate\",\n"
                                 "            channel: ";
const char* const kScriptEnd = "\n        });\n    ";

// A channel as a string literal: JSON's escapes are JavaScript's (a quote or a backslash in a
// name would otherwise end the literal or change it).
std::string channelLiteral(const std::string& channel)
{
    return nlohmann::json(channel).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A backtick or "${" would end the template literal or start a substitution, and a backslash
// would start an escape of the literal's own: JSON's escapes (\", \\, \n) must reach the
// page's parser as written.
std::string escapeForTemplateLiteral(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '`' || c == '\\' || (c == '$' && i + 1 < text.size() && text[i + 1] == '{'))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The stream writes "nan" and "inf", which are no JavaScript numbers.
std::string javaScriptNumber(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return StringFormatter::toString(value);
}

// The host has not processed for this long: it is not processing, and a string channel may be
// set or read in Csound directly once no audio call is inside.
constexpr std::chrono::milliseconds kAudioQuiet{250};
// A read of the orchestra's text through the audio thread waits this long at most (a host
// processing in blocks answers within one).
constexpr std::chrono::milliseconds kReadBackLimit{2000};

// A channel's name for a record: long names are cut.
std::string shownName(const std::string& channel)
{
    return channel.size() > 64 ? channel.substr(0, 64) + "..." : channel;
}

// Runs use with every audio call kept out of Csound, when the host is not processing; false
// (use not run) when it is.
template <class Use>
bool whileAudioIsOut(ZorvaneProcessor& processor, const StringChannelHandover& strings, Use&& use)
{
    if (strings.audioRanWithin(kAudioQuiet) ||
        !processor.reloadGate.close(std::chrono::milliseconds(0)))
        return false;
    use();
    processor.reloadGate.open();
    return true;
}

} // namespace

std::pair<const nlohmann::json*, bool> Engine::getWidget(const std::string& channel)
{
    const auto positions = widgetIndex().find(channel);
    if (positions.empty())
        return {nullptr, false};
    return {&widgets[positions.front()], true};
}

std::string Engine::getWidgetUpdateScript(const std::string& channel, const std::string& jsonText)
{
    return kScriptStart + channelLiteral(channel) + ",\n            data: `" +
           escapeForTemplateLiteral(jsonText) + "`" + kScriptEnd;
}

std::string Engine::getWidgetUpdateScript(const std::string& channel, float value)
{
    return kScriptStart + channelLiteral(channel) +
           ",\n            value: " + javaScriptNumber(value) + kScriptEnd;
}

std::string Engine::serialiseWidget(const nlohmann::json& widget)
{
    return widget.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Engine::setControlChannel(const std::string& channel, double value)
{
    if (csound != nullptr)
        csoundSetControlChannel(csound, channel.c_str(), value);
}

bool Engine::setStringChannel(const std::string& channel, const std::string& value)
{
    if (channel.size() + value.size() > kMaxStringChannelBytes)
    {
        LogInfo() << "String channel \"" << shownName(channel)
                  << "\" not set: its name and text take " << channel.size() + value.size()
                  << " bytes, more than the " << kMaxStringChannelBytes << " a string channel may";
        return false;
    }
    size_t total = channel.size() + value.size();
    for (const auto& [name, text] : stringChannels)
        if (name != channel)
            total += name.size() + text.size();
    if (total > kMaxStringChannelsBytes)
    {
        LogInfo() << "String channel \"" << shownName(channel)
                  << "\" not set: the string channels would take " << total
                  << " bytes, more than the " << kMaxStringChannelsBytes << " they may together";
        return false;
    }
    stringChannels[channel] = value;
    if (csound == nullptr)
        return true;
    if (!whileAudioIsOut(processor, strings, [&] { strings.setNow(csound, channel, value); }))
        strings.offer(csound, channel, value);
    return true;
}

void Engine::setWidgetNumber(const std::string& channel, double value)
{
    // A host parameter's channel follows its parameter alone, or host and channel would part.
    for (const auto& entry : parameterChannels)
        if (entry.channel == channel)
            return;
    numberChannels[channel] = value;
    setControlChannel(channel, value);
    bool changed = false;
    for (const uint32_t position : widgetsWithChannel(channel))
    {
        if (widgets[position].contains("value"))
        {
            widgets.edit(position)["value"] = value;
            changed = true;
        }
    }
    if (changed)
        publishWidgetSnapshot();
}

std::string Engine::currentStringChannel(const std::string& channel) const
{
    const auto known = stringChannels.find(channel);
    if (known == stringChannels.end())
        return {};
    // Only channels set before are read: reading creates a channel that does not exist. A
    // text on its way to Csound is newer than Csound's.
    if (csound == nullptr || strings.pending(channel))
        return known->second;
    const int size = csoundGetChannelDatasize(csound, channel.c_str());
    if (size <= 0)
        return known->second;
    std::string text(static_cast<size_t>(size) + 1, '\0');
    csoundGetStringChannel(csound, channel.c_str(), text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::vector<std::pair<std::string, std::string>> Engine::savedStringChannels() const
{
    std::vector<std::pair<std::string, std::string>> saved;
    size_t total = 0;
    for (const auto& [channel, stored] : stringChannels)
        total += channel.size() + stored.size();
    for (const auto& entry : stringChannels)
    {
        const std::string& channel = entry.first;
        const std::string& stored = entry.second;
        std::optional<std::string> now;
        if (csound != nullptr && !strings.pending(channel))
        {
            if (!whileAudioIsOut(processor, strings, [&] { now = currentStringChannel(channel); }))
                now = strings.readBack(csound, channel, kMaxStringChannelBytes - channel.size() + 1,
                                       kReadBackLimit);
        }
        if (!now || *now == stored)
        {
            saved.emplace_back(channel, stored);
            continue;
        }
        const size_t grown = total - stored.size() + now->size();
        if (channel.size() + now->size() > kMaxStringChannelBytes ||
            grown > kMaxStringChannelsBytes)
        {
            LogInfo() << "String channel \"" << shownName(channel)
                      << "\" saved with the text last set: the orchestra's is beyond the limits";
            saved.emplace_back(channel, stored);
            continue;
        }
        total = grown;
        saved.emplace_back(channel, std::move(*now));
    }
    return saved;
}

} // namespace zorvane
