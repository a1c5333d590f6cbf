// Widget look-up, the two page update scripts and the channel setters.
#include <cmath>
#include <cstring>
#include <string>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneParser.h"
#include "ZorvaneUtils.h"

namespace zorvane
{

namespace
{

// The page evaluates these; the JSON text becomes a template literal.
const std::string widgetScriptTemplate = "\n"
                                         "        window.postMessage({\n"
                                         "            command: \"widgetUpdate\",\n"
                                         "            channel: \"<>\",\n"
                                         "            data: `<>`\n"
                                         "        });\n"
                                         "    ";
const std::string valueScriptTemplate = "\n"
                                        "        window.postMessage({\n"
                                        "            command: \"widgetUpdate\",\n"
                                        "            channel: \"<>\",\n"
                                        "            value: <>\n"
                                        "        });\n"
                                        "    ";

// A backtick or "${" would end the template literal or start a substitution.
std::string escapeForTemplateLiteral(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '`' || (c == '$' && i + 1 < text.size() && text[i + 1] == '{'))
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

} // namespace

std::pair<nlohmann::json*, bool> Engine::getWidget(const std::string& channel)
{
    const auto positions = widgetIndex().find(channel);
    if (positions.empty())
        return {nullptr, false};
    return {&widgets[positions.front()], true};
}

std::string Engine::getWidgetUpdateScript(const std::string& channel, const std::string& jsonText)
{
    return StringFormatter::format(widgetScriptTemplate, channel,
                                   escapeForTemplateLiteral(jsonText));
}

std::string Engine::getWidgetUpdateScript(const std::string& channel, float value)
{
    return StringFormatter::format(valueScriptTemplate, channel, javaScriptNumber(value));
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

void Engine::setStringChannel(const std::string& channel, const std::string& value)
{
    stringChannels[channel] = value;
    if (csound != nullptr)
        csoundSetStringChannel(csound, channel.c_str(), value.c_str());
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
        auto& widget = widgets[position];
        const auto member = widget.find("value");
        if (member != widget.end())
        {
            *member = value;
            widgetChanged(position);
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
    // Only channels set before are read: reading creates a channel that does not exist, and
    // Csound's performance thread may be creating channels at the same time.
    if (csound == nullptr)
        return known->second;
    const int size = csoundGetChannelDatasize(csound, channel.c_str());
    if (size <= 0)
        return known->second;
    std::string text(static_cast<size_t>(size) + 1, '\0');
    csoundGetStringChannel(csound, channel.c_str(), text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace zorvane
