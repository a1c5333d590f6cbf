#include "PresetCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

bool hasStringChannel(const std::vector<nlohmann::json>& widgets, const std::string& channel)
{
    for (const auto& widget : widgets)
        if (widget.is_object() && widget.value("channel", nlohmann::json()) == channel &&
            widget.value("channelType", nlohmann::json()) == "string")
            return true;
    return false;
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
                // A file named from here is named by its whole path, and from the product's
                // folder when it lies there.
                std::string value = text;
                std::error_code error;
                if (!value.starts_with("./") && fs::exists(value, error))
                    value = fs::weakly_canonical(fs::absolute(value)).string();
                strings[channel] = zorvane::portablePresetPath(
                    zorvane::portablePresetPath(value, folder), seenFolder);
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
