#pragma once
// Paths, files and small helpers shared by the whole plug-in, plus the logger and formatter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZorvaneLog.h"
#include "ZorvaneStringFormatter.h"

namespace zorvane
{

namespace File
{
// Resource locations (HOME, else the account database; the module's own file name).
std::string getMacZorvaneResourceDir();
// The module's path as the loader names it; empty when unknown or overridden below.
std::string getModulePath();
std::string getBinaryFileName();
std::string getCsdWithoutExtension();
// The product a module loads: <resource dir>/<stem>/<stem>.csd when that file exists, else the
// one its bundle ships in its resources (getBundleResourceDir) when that exists, else the former.
std::string getCsdFileAndPath();
// The log stays per user whichever CSD is used: a bundle may be read-only.
std::string getLogFileAndPath();
// A tool that presents a product to the plug-in through another home keeps the log where the
// plug-in's own goes; empty restores the resource directory's.
void setLogFileOverride(const std::string& path);
// <bundle>/Contents/Resources for a module at <bundle>/Contents/<arch>/<file> (VST 3), and
// <name>.lv2/Resources for one at <name>.lv2/<file> (LV2); else empty.
std::string getBundleResourceDir(const std::string& modulePath);
// The choice getCsdFileAndPath makes, for given folders (bundleResources may be empty).
std::string locateCsdFile(const std::string& userResources, const std::string& bundleResources,
                          const std::string& stem);
// Tools that load a product outside its own module name it here; empty restores the loader's
// answer.
void setBinaryFileNameOverride(const std::string& name);

// An empty path means the CSD file (the CSD directory for getCsdPath).
std::string getCsdPath(const std::string& path);
std::string getFileAsString(const std::string& path);
std::string joinPath(const std::string& a, const std::string& b);
std::string withExtension(const std::string& path, const std::string& ext);
std::string formatPath(const std::string& path);
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

// The orchestra's nchnls and nchnls_i (-1 when absent: inputs follow outputs).
int getNumberOfOutputChannels(const std::string& path);
int getNumberOfInputChannels(const std::string& path);

// The interface section of the CSD file; the argument is not consulted.
std::string getZorvaneSection(const std::string& text);
std::optional<nlohmann::json> parseZorvaneSection(const std::string& text);
// A section's text parsed as JSON; nothing when it is not JSON, with the message on standard
// error, or in whyNot when given.
std::optional<nlohmann::json> parseSectionText(const std::string& section,
                                               std::string* whyNot = nullptr);
// The text between the first <Zorvane> and the next </Zorvane>, or nullopt.
std::optional<std::string> findZorvaneSection(const std::string& csdText);

// Widget descriptor files.
std::string loadJSFile(const std::string& path);
nlohmann::json extractPropsFromJS(const std::string& jsText);

// Files below directory whose names contain one of the ';'-separated types (first character
// of each dropped), sorted by leading number, then by name. A relative directory lies below the
// CSD directory. Throws std::exception when the directory cannot be listed or a type is empty.
std::vector<std::string> getFilesOfType(const std::string& directory, const std::string& fileTypes);

// An audio file's values, interleaved frame by frame.
template <class T> struct Soundfile
{
    std::vector<T> data;
    int32_t numChannels = 0;
    int32_t numSamples = 0;
    Soundfile() = default;
    Soundfile(std::vector<T> values, int32_t channels, int32_t count)
        : data(std::move(values)), numChannels(channels), numSamples(count)
    {
    }
};
// Audio files larger than this are not opened: their points could not be held as a table.
inline constexpr long long kMaxAudioFileSize = 256LL << 20;
// Decodes the file and resamples it to rate; empty, with a record, when it cannot be read or
// is no regular file within kMaxAudioFileSize (a FIFO or device would block the caller).
template <class T> Soundfile<T> readAudioFile(const std::string& path, int32_t rate);
} // namespace File

namespace Utils
{
std::string getChannelConfig(const std::string& text);
// The same from the Zorvane section parsed already (nullopt: it could not be).
std::string channelConfigOfSection(const std::optional<nlohmann::json>& section);
bool validateChannelConfig(const std::string& config, int maxInputs, int maxOutputs);
// The most inputs and the most outputs any of the configuration's layouts names; nothing when
// a layout does not read.
std::optional<std::pair<int, int>> widestChannelConfig(const std::string& config);
std::string getJsonWithLineNumbers(const std::string& text);
std::string getJsonWithLineNumbers(const nlohmann::json& value);
std::string sanitisePath(const std::string& text);
std::string toLower(const std::string& text);

// Calls f for the top-level elements of the section JSON in order (array items or object
// values) until f returns true.
template <class F> void forEachTopLevel(const nlohmann::json& section, F&& f)
{
    if (section.is_array() || section.is_object())
        for (const auto& element : section)
            if (f(element))
                return;
}

inline bool isFormWidget(const nlohmann::json& element)
{
    if (!element.is_object())
        return false;
    auto type = element.find("type");
    return type != element.end() && type->is_string() &&
           type->get_ref<const std::string&>() == "form";
}

// The value of key in the first form widget that has it, converted to T; nothing when absent
// or of another type.
template <class T>
std::optional<T> findPropertyInForm(const nlohmann::json& section, const std::string& key)
{
    std::optional<T> result;
    forEachTopLevel(section,
                    [&](const nlohmann::json& element)
                    {
                        if (!isFormWidget(element))
                            return false;
                        auto it = element.find(key);
                        if (it == element.end())
                            return false;
                        try
                        {
                            result = it->template get<T>();
                        }
                        catch (const nlohmann::json::exception&)
                        {
                        }
                        return true;
                    });
    return result;
}
} // namespace Utils

namespace WidgetDescriptors
{
// The type's default properties from <CSD directory>/zorvane/widgets/<type>.js, or null.
nlohmann::json get(const std::string& type);
// A type names a file in that folder and nothing else: 1 to kMaxTypeLength letters, digits,
// "_", "-" and ".", not starting with "." or "-" (so no "/", "..", or hidden files).
inline constexpr size_t kMaxTypeLength = 100;
bool isPlainType(std::string_view type);
} // namespace WidgetDescriptors

} // namespace zorvane
