#include "PresetCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <httplib.h>

#include <chrono>
#include <map>
#include <regex>

#include "ProductLocation.h"
#include "ProductPresets.h"
#include "QuietStandardStreams.h"
#include "ZorvaneProcessor.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
// Csound writes its start-up notes and end-of-performance statistics straight to the standard
// error file; they say nothing about the preset.
class QuietStandardErrorFile
{
public:
    QuietStandardErrorFile()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (saved >= 0 && nowhere >= 0)
            dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0)
            close(nowhere);
    }
    ~QuietStandardErrorFile()
    {
        std::fflush(stderr);
        if (saved >= 0)
        {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
    QuietStandardErrorFile(const QuietStandardErrorFile&) = delete;
    QuietStandardErrorFile& operator=(const QuietStandardErrorFile&) = delete;

private:
    int saved = -1;
};

std::string shortNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// A whole number is written as one.
nlohmann::ordered_json number(double value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

// A list's value is written as its item: a preset then reads as the page shows it, and keeps
// its meaning when items are added at the end.
bool writesItemText(const iplug::IParam& param)
{
    return param.HasDisplayTexts() &&
           param.GetDisplayTexts() != std::vector<std::string>{"Off", "On"};
}

// Values as a person writes them: hosts hand back single-precision steps such as
// 0.699999988, which read as 0.7 again.
double tidy(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.7g", value);
    return std::strtod(text, nullptr);
}

bool hasStringChannel(const zorvane::WidgetList& widgets, const std::string& channel)
{
    for (const auto& widget : widgets)
        if (widget.is_object() && widget.value("channel", nlohmann::json()) == channel &&
            widget.value("channelType", nlohmann::json()) == "string")
            return true;
    return false;
}

} // namespace

// An idle call's script posts a message for every widget that changed, each read in turn; a
// whole state is JSON text in a template literal, in which the plug-in escaped what would end
// it.
void readWidgetUpdate(const std::string& script, std::map<std::string, nlohmann::json>& values)
{
    const std::string commandKey = "command: \"widgetUpdate\"";
    const std::string channelKey = "channel: \"";
    const std::string dataKey = "data: `";
    const std::string valueKey = "value: ";
    for (size_t at = script.find(commandKey); at != std::string::npos;
         at = script.find(commandKey, at))
    {
        const size_t channelAt = script.find(channelKey, at);
        if (channelAt == std::string::npos)
            return;
        const size_t nameAt = channelAt + channelKey.size();
        const size_t nameEnd = script.find("\",\n", nameAt);
        if (nameEnd == std::string::npos)
            return;
        const std::string channel = script.substr(nameAt, nameEnd - nameAt);
        // The member on the next line says what the message carries.
        const size_t keyAt = script.find_first_not_of(' ', nameEnd + 3);
        at = nameEnd;
        if (keyAt == std::string::npos)
            return;
        if (script.compare(keyAt, dataKey.size(), dataKey) == 0)
        {
            // Compact JSON holds no line break: the literal ends at the first backtick before
            // one.
            const size_t from = keyAt + dataKey.size();
            const size_t to = script.find("`\n", from);
            if (to == std::string::npos)
                return;
            at = to;
            std::string data;
            data.reserve(to - from);
            for (size_t i = from; i < to; ++i)
                if (!(script[i] == '\\' && i + 1 < to &&
                      (script[i + 1] == '`' ||
                       (script[i + 1] == '$' && i + 2 < to && script[i + 2] == '{'))))
                    data += script[i];
            const nlohmann::json widget = nlohmann::json::parse(data, nullptr, false);
            if (widget.is_object() && widget.contains("value"))
                values[channel] = widget["value"];
        }
        else if (script.compare(keyAt, valueKey.size(), valueKey) == 0)
        {
            const char* number = script.c_str() + keyAt + valueKey.size();
            char* end = nullptr;
            const double value = std::strtod(number, &end);
            if (end != number && std::isfinite(value))
                values[channel] = value;
        }
    }
}

namespace
{

// The values a running preview's instance holds, by channel: the widget states it sends a
// page that says it is ready, read as a page reads them (over the preview's bridge). Each is
// a widget's "value", a number or a text.
std::map<std::string, nlohmann::json> previewValues(const std::string& address,
                                                    const std::vector<std::string>& wanted)
{
    std::smatch match;
    if (!std::regex_search(address, match, std::regex(R"((?:^|:)(\d{1,5})/?$)")))
        throw std::runtime_error("--from-preview takes the preview's address or port, not '" +
                                 address + "'");
    const int port = std::stoi(match[1].str());
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(15, 0);
    const std::string where = "the preview at http://127.0.0.1:" + std::to_string(port) + "/";
    const auto bridge = client.Get("/.zorvane/bridge.js");
    std::smatch numbers;
    const std::string script = bridge && bridge->status == 200 ? bridge->body : "";
    if (!std::regex_search(script, numbers,
                           std::regex(R"(const generation = (\d+);\nconst firstScript = (\d+);)")))
        throw std::runtime_error(
            "no zorvane preview answers at http://127.0.0.1:" + std::to_string(port) + "/");
    const std::string generation = numbers[1].str();
    uint64_t after = std::stoull(numbers[2].str());
    // As a page does: loaded (until a page has loaded, the instance sends it nothing), then
    // ready for the widgets.
    const auto loaded = client.Post("/.zorvane/loaded?generation=" + generation, "", "text/plain");
    const auto ready =
        client.Post("/.zorvane/message?generation=" + generation,
                    R"({"command":"zorvaneIsReadyToLoad","obj":"{}"})", "text/plain");
    if (!loaded || loaded->status != 204 || !ready || ready->status != 204)
        throw std::runtime_error(where + " did not take the request for its values");

    std::map<std::string, nlohmann::json> values;
    const auto complete = [&]
    {
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const std::string& channel) { return values.count(channel) > 0; });
    };
    // Bounds a preview that never answers; one that does sends every widget in one pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!complete() && std::chrono::steady_clock::now() < deadline)
    {
        const auto answer = client.Get("/.zorvane/scripts?generation=" + generation +
                                       "&after=" + std::to_string(after));
        if (!answer || answer->status != 200)
            throw std::runtime_error(where + " stopped answering");
        const nlohmann::json batch = nlohmann::json::parse(answer->body, nullptr, false);
        if (!batch.contains("scripts"))
            throw std::runtime_error(where + " reloaded its page meanwhile; try again");
        after = batch.value("next", after);
        for (const auto& each : batch["scripts"])
            if (each.is_string())
                readWidgetUpdate(each.get<std::string>(), values);
    }
    return values;
}

std::string knownChannels(const ZorvaneProcessor& processor)
{
    std::string text;
    for (int i = 0; i < processor.NParams(); ++i)
        text += (text.empty() ? "" : ", ") + processor.GetParamKey(i);
    for (const auto& widget : processor.engine.widgets)
        if (widget.is_object() && widget.value("channelType", nlohmann::json()) == "string")
            text += (text.empty() ? "" : ", ") + widget.value("channel", std::string());
    return text.empty() ? "none" : text;
}
} // namespace

int savePreset(const PresetOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        const std::string fileName = zorvane::presetFileName(options.name);
        if (fileName.empty())
            throw std::runtime_error("\"" + options.name +
                                     "\" cannot name a preset: give a name without slashes or "
                                     "control characters that does not start with a dot");
        if (!fs::is_directory(options.productDir))
            throw std::runtime_error(options.productDir + " is not a product folder");
        ProductLocation location(options.productDir);
        const fs::path folder = fs::canonical(fs::path(location.csdFile()).parent_path());
        const fs::path target = folder / zorvane::kPresetFolder / fileName;
        if (fs::exists(target) && !options.force)
            throw std::runtime_error(target.string() + " exists already (--force replaces it)");

        // The instance's records go to its log.
        QuietStandardErrorFile quietCsound;
        std::unique_ptr<ZorvaneProcessor> processor;
        {
            QuietStandardStreams quiet;
            processor = std::make_unique<ZorvaneProcessor>(iplug::InstanceInfo{});
        }
        if (!processor->engine.setUp)
            throw std::runtime_error(location.name() +
                                     "'s CSD does not compile (zorvane check says why)");
        // The folder the instance sees is the link to the author's folder.
        const fs::path seenFolder = fs::path(processor->engine.csdFile).parent_path();

        nlohmann::ordered_json strings = nlohmann::ordered_json::object();
        // A file named from here (or from the preview's link to the product) is named by its
        // whole path, and from the product's folder when it lies there.
        const auto stringValue = [&](std::string value)
        {
            std::error_code error;
            if (!value.starts_with("./") && !value.empty() && fs::exists(value, error))
                value = fs::weakly_canonical(fs::absolute(value)).string();
            return zorvane::portablePresetPath(zorvane::portablePresetPath(value, folder),
                                               seenFolder);
        };
        if (!options.preview.empty())
        {
            std::vector<std::string> wanted;
            for (int i = 0; i < processor->NParams(); ++i)
                wanted.push_back(processor->GetParamKey(i));
            const auto live = previewValues(options.preview, wanted);
            std::string missing;
            for (const auto& channel : wanted)
                if (!live.count(channel))
                    missing += (missing.empty() ? "" : ", ") + channel;
            if (!missing.empty())
                throw std::runtime_error("the preview sent no value for " + missing +
                                         ": is it a preview of " + location.name() + "?");
            for (int i = 0; i < processor->NParams(); ++i)
                if (const auto& value = live.at(processor->GetParamKey(i)); value.is_number())
                    processor->GetParam(i)->Set(value.get<double>());
            for (const auto& [channel, value] : live)
                if (value.is_string() && !value.get_ref<const std::string&>().empty() &&
                    hasStringChannel(processor->engine.widgets, channel))
                    strings[channel] = stringValue(value.get<std::string>());
        }
        for (const auto& [channel, text] : options.settings)
        {
            int index = -1;
            for (int i = 0; i < processor->NParams() && index < 0; ++i)
                if (processor->GetParamKey(i) == channel)
                    index = i;
            if (index >= 0)
            {
                iplug::IParam& param = *processor->GetParam(index);
                double plain = 0.0;
                if (!param.GetValueFromDisplay(text, plain))
                    throw std::runtime_error("\"" + text + "\" is no value of parameter \"" +
                                             channel + "\" (" + shortNumber(param.GetMin()) +
                                             " to " + shortNumber(param.GetMax()) + ")");
                param.Set(plain);
            }
            else if (hasStringChannel(processor->engine.widgets, channel))
            {
                strings[channel] = stringValue(text);
            }
            else
            {
                throw std::runtime_error(location.name() +
                                         " has no parameter or string channel \"" + channel +
                                         "\" (it has " + knownChannels(*processor) + ")");
            }
        }

        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        for (int i = 0; i < processor->NParams(); ++i)
        {
            const iplug::IParam& param = *processor->GetParam(i);
            const std::string key = processor->GetParamKey(i);
            if (values.contains(key))
                continue; // a channel of several parameters is saved by its first
            if (writesItemText(param))
            {
                std::string item;
                param.GetDisplay(param.HostValue(), item);
                values[key] = item;
            }
            else
            {
                values[key] = number(tidy(param.HostValue()));
            }
        }
        for (const auto& [channel, text] : strings.items())
            values[channel] = text;

        fs::create_directories(target.parent_path());
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file << zorvane::presetText(values);
        file.close();
        if (!file)
            throw std::runtime_error("cannot write " + target.string());
        out << "wrote "
            << (fs::path(options.productDir) / zorvane::kPresetFolder / fileName).string()
            << ": preset \"" << options.name << "\" of " << location.name() << " (" << values.size()
            << " values); install the product again for hosts to list it\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: preset: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
