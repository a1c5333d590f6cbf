/*
 * Installs products into a given home, lists the LV2 plug-ins found on a path, runs a private JACK
 * server, and moves audio and saved plug-in state between files and memory. installProductCsd
 * builds a product folder and hands it to installForHome, which runs the tool with HOME redirected
 * and checks the resulting bundle; both return an empty string for success. JackServer starts its
 * process in the constructor, and its port, connect and record calls run command-line tools
 * against that server's name, so check ok() first and read reason() when it is false.
 */
#include "LV2Hosts.h"

#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "ArdourTools.h"
#include "ToolRun.h"

namespace zorvane_test
{

namespace fs = std::filesystem;

// The digits go in unchanged, and LV2 compares URIs as plain strings, so their case must match
// what the bundle declares; classIdOf gives upper case.
std::string lv2UriOf(const std::string& classIdHex)
{
    return "urn:zorvane:plugin:" + classIdHex;
}

std::string tremoloUri()
{
    return lv2UriOf(kTremoloClassId);
}

// The prefix holds 24 digits and each of the four characters adds two, high half first: "Trem"
// adds 5472656D, which gives kTremoloClassId. A shorter pluginId gives an ID of fewer than 32
// digits.
std::string classIdOf(const std::string& pluginId)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string id = "F2AEE70D00DE4F4E5A6F7276"; // the vendor's prefix and "Zorv"
    for (const char c : pluginId.substr(0, 4))
    {
        // The cast to uint8_t keeps a character above 0x7F from becoming a negative index.
        id += kDigits[static_cast<uint8_t>(c) >> 4];
        id += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    return id;
}

std::string wordProductCsd(const std::string& pluginId)
{
    // pluginId is pasted into the JSON without escaping, so it must hold no quote or backslash.
    // With gain at 0.5 and the word "abc" the output is the input times 0.5 * (1 + 3) = 2; with an
    // empty word it is the input times the gain alone.
    return R"(<CsoundSynthesizer>
<Zorvane>
[{"type": "form", "caption": "Word", "size": {"width": 300, "height": 120}, "pluginId": ")" +
           pluginId + R"(",
  "channelConfig": "2-2"},
 {"type": "hslider", "channel": "gain", "text": "Gain",
  "range": {"min": 0, "max": 2, "defaultValue": 1, "skew": 1, "increment": 0.01}},
 {"type": "filebutton", "channel": "word", "text": {"on": "Word", "off": "Word"}}]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1
instr 1
    kGain chnget "gain"
    SWord chnget "word"
    kLength strlenk SWord
    aLeft, aRight ins
    outs aLeft * kGain * (1 + kLength), aRight * kGain * (1 + kLength)
endin
</CsInstruments>
<CsScore>
f0 z
i1 0 z
</CsScore>
</CsoundSynthesizer>
)";
}

std::string installProductCsd(const fs::path& home, const fs::path& folder, const std::string& name,
                              const std::string& csd, const std::string& module)
{
    const fs::path product = folder / name;
    fs::create_directories(product);
    const fs::path example = fs::path(ZORVANE_SOURCE_DIR) / "examples" / "Tremolo";
    std::error_code error;
    for (const char* part : {"index.html", "js", "css", "zorvane"})
        fs::copy(example / part, product / part, fs::copy_options::recursive, error);
    if (error)
        return "cannot copy the example's page: " + error.message();
    writeText(product / (name + ".csd"), csd);
    return installForHome(home, product, name, module);
}

// The shell's command -v does the lookup, so the exit status alone answers and the printed path is
// thrown away.
bool programInstalled(const std::string& name)
{
    return runCommand("command -v " + quoted(name) + " >/dev/null").status == 0;
}

std::string installForHome(const fs::path& home, const fs::path& product, const std::string& name,
                           const std::string& module)
{
    const fs::path scratch = home / "install-scratch";
    fs::create_directories(scratch);
    const ToolRun run = runTool("install " + quoted(product.string()) + " --name " + quoted(name) +
                                    " --module " + quoted(module),
                                scratch, {{"HOME", home.string()}});
    if (run.status != 0)
        return "zorvane install exited " + std::to_string(run.status) + ": " + run.err;
    // An exit status of 0 is not taken as proof: the manifest, the plug-in's Turtle and the binary
    // must each exist, and the first one absent is named together with the tool's output.
    const fs::path bundle = home / ".lv2" / (name + ".lv2");
    for (const std::string& file : {std::string("manifest.ttl"), name + ".ttl", name + ".so"})
        if (!fs::exists(bundle / file))
            return "zorvane install wrote no " + (bundle / file).string() + "\n" + run.out;
    return "";
}

std::vector<std::string> lv2PluginUris(const fs::path& lv2Path)
{
    // LV2_PATH replaces the default search folders, so plug-ins installed on the machine stay out
    // of the list.
    const CommandResult listed = runCommand("env LV2_PATH=" + quoted(lv2Path.string()) + " lv2ls");
    std::vector<std::string> uris;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            uris.push_back(line);
    return uris;
}

double AudioData::peak(size_t from) const
{
    // from counts frames while samples are interleaved, so frame 100 of a stereo file starts at
    // index 200. A start past the end leaves the peak at 0.
    double value = 0;
    for (size_t i = from * static_cast<size_t>(channels); i < samples.size(); ++i)
        value = std::max(value, std::abs(samples[i]));
    return value;
}

double AudioData::rms(size_t from) const
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = from * static_cast<size_t>(channels); i < samples.size(); ++i, ++count)
        sum += samples[i] * samples[i];
    // count is in samples, not frames, so the mean runs over the channels together: a stereo file
    // with one channel at a constant 1 and the other silent gives sqrt(1/2), about 0.707. With
    // nothing to measure the result is 0, not a division by zero.
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

std::optional<AudioData> readAudio(const fs::path& path)
{
    // libsndfile wants the format field at zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    AudioData audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.format = info.format;
    audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_double(file, audio.samples.data(), info.frames);
    sf_close(file);
    // Fewer frames may be read than the header promised; cutting the vector to the count read
    // keeps zeros that were never in the file out of peak and rms.
    audio.samples.resize(static_cast<size_t>(read) * static_cast<size_t>(info.channels));
    return audio;
}

// Channels, rate and format must be set before the call, as readAudio does; libsndfile refuses to
// open with a format of 0.
bool writeAudio(const fs::path& path, const AudioData& audio)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(audio.frames());
    const bool written = sf_writef_double(file, audio.samples.data(), frames) == frames;
    // sf_close stands first so that the file is closed even after a short write.
    return sf_close(file) == 0 && written;
}

namespace
{
// Counts servers within this process; together with the process ID it gives each JackServer its
// own name.
std::atomic<int> gServerCount{0};
constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace

// Three bytes become four characters, as "Man" becomes "TWFu". One or two bytes left over are
// padded with '=': "M" gives "TQ==" and "Ma" gives "TWE=".
std::string toBase64(const std::string& bytes)
{
    std::string text;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        const uint32_t n = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        for (const int shift : {18, 12, 6, 0})
            text += kBase64[(n >> shift) & 63];
    }
    if (i < bytes.size())
    {
        uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        text += kBase64[(n >> 18) & 63];
        text += kBase64[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string fromBase64(const std::string& text)
{
    std::string bytes;
    uint32_t n = 0;
    int bits = 0;
    for (const char c : text)
    {
        // strchr also finds the terminating zero of the alphabet, so a zero character has to be
        // ruled out first or it would decode as 64.
        const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
        if (at == nullptr)
            continue;
        n = (n << 6) | static_cast<uint32_t>(at - kBase64);
        bits += 6;
        // bits counts the bits not yet written out. For "TWE=", W brings it to 12, which yields
        // 'M' and leaves 4; E brings it to 10, which yields 'a' and leaves 2 padding bits that are
        // dropped.
        if (bits >= 8)
        {
            bits -= 8;
            bytes += static_cast<char>((n >> bits) & 0xFF);
        }
    }
    return bytes;
}

StateLiteral stateLiteral(const std::string& turtle, const std::string& uri)
{
    StateLiteral literal;
    const size_t key = turtle.find(uri + "#state>");
    if (key == std::string::npos)
        return literal;
    const size_t open = turtle.find('"', key);
    if (open == std::string::npos)
        return literal;
    // A Turtle string may be in single or triple quotes, and the closing search must use the same
    // form, since the opening quotes of a triple form would otherwise read as an empty string.
    const bool triple = turtle.compare(open, 3, "\"\"\"") == 0;
    const size_t start = open + (triple ? 3 : 1);
    const size_t end = turtle.find(triple ? "\"\"\"" : "\"", start);
    if (end == std::string::npos)
        return literal;
    // start and length count within turtle, so a caller can replace the text in place. An empty
    // literal still sets start, which tells it from a missing one.
    literal.start = start;
    literal.length = end - start;
    literal.text = turtle.substr(start, end - start);
    return literal;
}

JackServer::JackServer(const fs::path& folder, int rate, int period)
    : mName("zorvane-" + std::to_string(getpid()) + "-" + std::to_string(gServerCount++))
{
    if (!programInstalled("jackd"))
        return;
    SpawnedProcess::Options options;
    // The first -r turns real-time scheduling off; the one after "-d dummy" belongs to the back
    // end and sets the rate, so the order matters.
    options.args = {
        "/usr/bin/jackd",      "-n", mName, "-r", "-d", "dummy", "-r", std::to_string(rate), "-p",
        std::to_string(period)};
    if (fs::exists("/usr/local/bin/jackd") && !fs::exists("/usr/bin/jackd"))
        options.args[0] = "/usr/local/bin/jackd";
    options.environment = clientEnvironment();
    options.log = folder / ("jackd-" + mName + ".log");
    mServer = std::make_unique<SpawnedProcess>(options);
    if (!mServer->started())
        return;
    // jack_wait connects as a client: the server is ready once that works.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop also ends when the process exits, so a server that fails at once does not cost the
    // full 30 seconds.
    while (!mReady && mServer->running() && std::chrono::steady_clock::now() < deadline)
    {
        const std::string answer = runCommand(command("jack_wait") + " -c").output;
        // jack_wait -c answers "running" or "not running", so the match must be at the start of
        // the text.
        mReady = answer.starts_with("running");
        if (!mReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

JackServer::~JackServer()
{
    if (mServer && mServer->running())
    {
        // SIGTERM lets jackd shut down in order, and the wait gives it up to 10 seconds before
        // mServer is destroyed.
        mServer->signal(SIGTERM);
        mServer->waitForExit(std::chrono::seconds(10));
    }
}

// Meant for when ok() is false: no mServer means the constructor found no jackd, otherwise the log
// tells what happened.
std::string JackServer::reason() const
{
    if (!mServer)
        return "jackd is not installed (Debian package jackd2)";
    return "the JACK server " + mName + " did not start:\n" + mServer->output();
}

std::map<std::string, std::string> JackServer::clientEnvironment() const
{
    // JACK_NO_START_SERVER keeps a client from launching a server of its own when this one is
    // gone.
    return {{"JACK_DEFAULT_SERVER", mName},
            {"JACK_NO_AUDIO_RESERVATION", "1"},
            {"JACK_NO_START_SERVER", "1"}};
}

// The server's name comes last, so callers append the tool's own options and arguments to the
// result.
std::string JackServer::command(const std::string& tool) const
{
    std::string text = "env";
    for (const auto& [name, value] : clientEnvironment())
        text += " " + name + "=" + quoted(value);
    return text + " " + tool + " -s " + quoted(mName);
}

std::vector<std::string> JackServer::ports(const std::string& filter) const
{
    const CommandResult listed = runCommand(command("jack_lsp"));
    std::vector<std::string> found;
    std::istringstream lines(listed.output);
    std::string line;
    // JACK names a port client:port, so a line without a colon is not a port. An empty filter
    // matches each remaining line.
    while (std::getline(lines, line))
        if (!line.empty() && line.find(':') != std::string::npos &&
            line.find(filter) != std::string::npos)
            found.push_back(line);
    return found;
}

bool JackServer::waitForPort(const std::string& filter, int timeoutSeconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // The ports are listed before the clock is checked, so even a timeout of 0 looks once.
    while (ports(filter).empty())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

bool JackServer::connect(const std::string& from, const std::string& to) const
{
    return runCommand(command("jack_connect") + " " + quoted(from) + " " + quoted(to)).status == 0;
}

bool JackServer::record(const std::vector<std::string>& ports, double seconds,
                        const fs::path& file) const
{
    // jack_rec takes its server from the environment alone.
    std::string text = "env";
    for (const auto& [name, value] : clientEnvironment())
        text += " " + name + "=" + quoted(value);
    std::ostringstream duration;
    duration << seconds;
    // timeout stops a recorder that hangs: 2.5 seconds of audio get a limit of 62, and a run cut
    // off there exits non-zero and counts as failed.
    text += " timeout " + std::to_string(static_cast<int>(seconds) + 60) + " jack_rec -f " +
            quoted(file.string()) + " -d " + duration.str() + " -b 32";
    for (const auto& port : ports)
        text += " " + quoted(port);
    return runCommand(text + " </dev/null").status == 0 && fs::exists(file);
}

} // namespace zorvane_test
