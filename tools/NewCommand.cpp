#include "NewCommand.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ZorvaneStringFormatter.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;

namespace
{
// Each template's widgets and orchestra; "<>" stands for the name, then the plug-in ID.
const char* const kEffect = R"csd(<CsoundSynthesizer>
<Zorvane>
[
    {"type": "form", "caption": "<>", "size": {"width": 360, "height": 190},
     "pluginId": "<>", "channelConfig": "2-2"},
    {"type": "label", "text": "<>", "align": "left",
     "bounds": {"left": 20, "top": 12, "width": 320, "height": 30}, "font": {"size": 20}},
    {"type": "rslider", "channel": "gain", "text": "Gain",
     "bounds": {"left": 20, "top": 56, "width": 96, "height": 110},
     "range": {"min": 0, "max": 2, "defaultValue": 1, "skew": 1, "increment": 0.01}, "value": 1},
    {"type": "rslider", "channel": "tone", "text": "Tone (Hz)",
     "bounds": {"left": 130, "top": 56, "width": 96, "height": 110},
     "range": {"min": 200, "max": 20000, "defaultValue": 20000, "skew": 0.3, "increment": 1},
     "value": 20000}
]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1

; The host's audio through a low-pass filter and a gain. Each slider's channel is read here.
instr 1
    kGain chnget "gain"
    kTone chnget "tone"
    aLeft, aRight ins
    outs tone(aLeft, kTone) * kGain, tone(aRight, kTone) * kGain
endin
</CsInstruments>
<CsScore>
i 1 0 z
</CsScore>
</CsoundSynthesizer>
)csd";

const char* const kInstrument = R"csd(<CsoundSynthesizer>
<CsOptions>
; the host's MIDI reaches Csound only through an open MIDI input
-M0
</CsOptions>
<Zorvane>
[
    {"type": "form", "caption": "<>", "size": {"width": 540, "height": 280},
     "pluginId": "<>", "channelConfig": "0-2"},
    {"type": "label", "text": "<>", "align": "left",
     "bounds": {"left": 20, "top": 12, "width": 500, "height": 30}, "font": {"size": 20}},
    {"type": "rslider", "channel": "level", "text": "Level",
     "bounds": {"left": 20, "top": 52, "width": 96, "height": 110},
     "range": {"min": 0, "max": 1, "defaultValue": 0.5, "skew": 1, "increment": 0.01},
     "value": 0.5},
    {"type": "rslider", "channel": "release", "text": "Release (s)",
     "bounds": {"left": 130, "top": 52, "width": 96, "height": 110},
     "range": {"min": 0.01, "max": 3, "defaultValue": 0.3, "skew": 0.5, "increment": 0.01},
     "value": 0.3},
    {"type": "keyboard", "bounds": {"left": 20, "top": 176, "width": 500, "height": 90},
     "lowestNote": 48, "octaves": 3}
]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1

; Every MIDI note (from the host or the keyboard widget) plays instrument 1.
massign 0, 1

instr 1
    iFrequency cpsmidi
    iAmplitude ampmidi 0.3
    iRelease chnget "release"
    kLevel chnget "level"
    kEnvelope madsr 0.01, 0.1, 0.8, iRelease
    aTone vco2 iAmplitude * kEnvelope * kLevel, iFrequency
    outs aTone, aTone
endin
</CsInstruments>
<CsScore>
; no notes of its own: Csound keeps running for the host's
f 0 z
</CsScore>
</CsoundSynthesizer>
)csd";

const char* const kPlayer = R"csd(<CsoundSynthesizer>
<Zorvane>
[
    {"type": "form", "caption": "<>", "size": {"width": 360, "height": 190},
     "pluginId": "<>", "channelConfig": "2-2"},
    {"type": "label", "text": "<>", "align": "left",
     "bounds": {"left": 20, "top": 12, "width": 320, "height": 30}, "font": {"size": 20}},
    {"type": "rslider", "channel": "tempo", "text": "Tempo",
     "bounds": {"left": 20, "top": 56, "width": 96, "height": 110},
     "range": {"min": 40, "max": 240, "defaultValue": 120, "skew": 1, "increment": 1},
     "value": 120},
    {"type": "rslider", "channel": "level", "text": "Level",
     "bounds": {"left": 130, "top": 56, "width": 96, "height": 110},
     "range": {"min": 0, "max": 1, "defaultValue": 0.5, "skew": 1, "increment": 0.01},
     "value": 0.5}
]
</Zorvane>
<CsInstruments>
ksmps = 32
nchnls = 2
nchnls_i = 2
0dbfs = 1

; Eight steps above middle C, one a beat.
giSteps ftgen 0, 0, 8, -2, 0, 3, 7, 10, 12, 10, 7, 3

; The clock: always on, it starts a note on every beat.
instr 1
    kTempo chnget "tempo"
    kStep init 0
    if metro(kTempo / 60) == 1 then
        event "i", 2, 0, 0.25, 60 + table(kStep % 8, giSteps)
        kStep += 1
    endif
endin

instr 2
    kLevel chnget "level"
    kEnvelope linseg 0, 0.005, 1, p3 - 0.005, 0
    aTone vco2 0.3 * kEnvelope * kLevel, cpsmidinn(p4)
    outs aTone, aTone
endin
</CsInstruments>
<CsScore>
i 1 0 z
</CsScore>
</CsoundSynthesizer>
)csd";

// Four characters for the class ID: the name's letters and digits, padded.
std::string pluginIdFor(const std::string& name)
{
    std::string id;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) && id.size() < 4)
            id += c;
    while (id.size() < 4)
        id += 'x';
    return id;
}

bool isProductName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

std::string indexPage(const std::string& name)
{
    std::string scripts;
    for (const auto& [path, text] : embeddedFiles())
        if (path.starts_with("zorvane/widgets/"))
            scripts += "    <script src=\"" + std::string(path) + "\"></script>\n";
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"utf-8\">\n"
           "    <title>" +
           name +
           "</title>\n    <link rel=\"stylesheet\" href=\"css/page.css\">\n"
           "    <script src=\"js/zorvane-page.js\"></script>\n"
           "    <script src=\"js/widget-kit.js\"></script>\n"
           "    <!-- Every widget type; a type that is not loaded here is loaded on first use. "
           "-->\n" +
           scripts + "</head>\n<body>\n    <main id=\"zorvane-form\"></main>\n</body>\n</html>\n";
}

void writeFile(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
} // namespace

const std::vector<std::string>& templateNames()
{
    static const std::vector<std::string> names = {"effect", "instrument", "player"};
    return names;
}

std::string templateCsd(const std::string& templateName, const std::string& name)
{
    const char* text = templateName == "effect"       ? kEffect
                       : templateName == "instrument" ? kInstrument
                       : templateName == "player"     ? kPlayer
                                                      : nullptr;
    if (text == nullptr)
        return "";
    return zorvane::StringFormatter::format(text, name, pluginIdFor(name), name);
}

int newProduct(const NewOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        if (!isProductName(options.name))
            throw std::runtime_error("\"" + options.name +
                                     "\" cannot name a product: use a letter, then letters, "
                                     "digits, '_' or '-'");
        const std::string csd = templateCsd(options.templateName, options.name);
        if (csd.empty())
            throw std::runtime_error("no template " + options.templateName +
                                     " (there are effect, instrument and player)");
        const fs::path folder = fs::path(options.parent) / options.name;
        if (fs::exists(fs::symlink_status(folder)))
            throw std::runtime_error(folder.string() + " already exists; new makes a new folder");

        writeFile(folder / (options.name + ".csd"), csd);
        writeFile(folder / "index.html", indexPage(options.name));
        for (const auto& [path, text] : embeddedFiles())
            writeFile(folder / std::string(path), text);

        const std::string dir = folder.string();
        out << "made " << dir << " from the " << options.templateName << " template:\n"
            << "  " << dir << "/" << options.name << ".csd   the orchestra and its <Zorvane> "
            << "interface section\n"
            << "  " << dir << "/index.html   the editor page, with css/ and js/\n"
            << "  " << dir << "/zorvane/widgets/   a descriptor for every widget type\n"
            << "next:\n"
            << "  zorvane check " << dir << "     every problem, before a host sees it\n"
            << "  zorvane install " << dir << "   installs it where hosts look (~/.vst3)\n"
            << "  zorvane render " << options.name << " --out out.wav"
            << (options.templateName == "effect" ? " --in in.wav" : "") << "   hear it\n"
            << "  zorvane show " << options.name << "   opens its editor as a host does\n"
            << "then let your host rescan its plug-ins and add " << options.name << ".\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
