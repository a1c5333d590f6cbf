#pragma once
// What the tests of real LV2 hosts share: a product installed for a fresh home by the
// zorvane command, the plug-in URIs lilv finds there, a private JACK server on the dummy
// back end (with its port tools and a recorder), and audio files read back for comparison.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SpawnedProcess.h"

namespace zorvane_test
{

// The URI the LV2 form of a product has: its VST 3 class ID as 32 hexadecimal digits.
std::string lv2UriOf(const std::string& classIdHex);
// The example Tremolo's class ID and URI.
inline constexpr const char* kTremoloClassId = "F2AEE70D00DE4F4E5A6F72765472656D";
std::string tremoloUri();

// The class ID a product's pluginId (four characters) gives it, as 32 hexadecimal digits.
std::string classIdOf(const std::string& pluginId);

// A product whose orchestra reads a string channel, "word", that its page sets (a file
// button): the output is the input times the "gain" slider and times one more than the
// word's length. Its form's pluginId is pluginId.
std::string wordProductCsd(const std::string& pluginId);

// True when the named program is on PATH.
bool programInstalled(const std::string& name);

// Runs `zorvane install productDir --module module` with HOME at home; the failure's text
// (empty on success, when the LV2 bundle $home/.lv2/<name>.lv2 is there too).
std::string installForHome(const std::filesystem::path& home, const std::filesystem::path& product,
                           const std::string& name, const std::string& module);

// Installs a product folder made in folder/<name> from csd (as <name>.csd) and the example
// Tremolo's page and widgets, with module, as installForHome does; the failure's text.
std::string installProductCsd(const std::filesystem::path& home,
                              const std::filesystem::path& folder, const std::string& name,
                              const std::string& csd, const std::string& module);

// The plug-in URIs lv2ls lists with LV2_PATH set to lv2Path alone.
std::vector<std::string> lv2PluginUris(const std::filesystem::path& lv2Path);

// Interleaved samples read with libsndfile.
struct AudioData
{
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<double> samples;
    size_t frames() const
    {
        return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
    }
    double at(size_t frame, int channel) const
    {
        return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
    // Over every channel, from frame `from` on.
    double peak(size_t from = 0) const;
    double rms(size_t from = 0) const;
};
std::optional<AudioData> readAudio(const std::filesystem::path& path);
bool writeAudio(const std::filesystem::path& path, const AudioData& audio);

std::string toBase64(const std::string& bytes);
std::string fromBase64(const std::string& text); // skips what is not base64 (line breaks)

// The plug-in's own saved state in an LV2 state's Turtle (<uri#state> "base64"), with where
// its text lies; start is npos when there is none.
struct StateLiteral
{
    size_t start = std::string::npos;
    size_t length = 0;
    std::string text;
};
StateLiteral stateLiteral(const std::string& turtle, const std::string& uri);

// A JACK server of its own (jackd -d dummy, no real-time scheduling) under a name no other
// test uses; clients find it through the environment clientEnvironment() gives.
class JackServer
{
public:
    JackServer(const std::filesystem::path& folder, int rate = 48000, int period = 256);
    ~JackServer(); // stops the server
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ok() const { return mReady; }
    std::string reason() const;
    const std::string& name() const { return mName; }
    // JACK_DEFAULT_SERVER and what keeps jackd from asking for a desktop audio device.
    std::map<std::string, std::string> clientEnvironment() const;

    // The ports registered now (jack_lsp), optionally only those containing filter.
    std::vector<std::string> ports(const std::string& filter = "") const;
    // Waits at most timeoutSeconds until a port containing filter is there.
    bool waitForPort(const std::string& filter, int timeoutSeconds) const;
    bool connect(const std::string& from, const std::string& to) const;
    // Records ports into a WAV file for seconds (jack_rec); true when the file was written.
    bool record(const std::vector<std::string>& ports, double seconds,
                const std::filesystem::path& file) const;

private:
    std::string command(const std::string& tool) const;

    std::string mName;
    std::unique_ptr<SpawnedProcess> mServer;
    bool mReady = false;
};

} // namespace zorvane_test
