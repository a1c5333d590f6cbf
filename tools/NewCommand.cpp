/*
 * Builds a new product folder from one of three CSD templates held here as text, plus a set of
 * shared embedded files. newProduct drives it: it checks the name, fills in the template and looks
 * for an existing folder before it writes anything, so those refusals leave the disk untouched.
 * The helpers report failure by throwing, and newProduct turns that into a message and a result of
 * 1. The plug-in ID comes from the name and from the IDs of the products installed on this
 * machine, so one name can get different IDs on different machines.
 */
#include "NewCommand.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "IdentityCheck.h"
#include "ZorvaneInstall.h"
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
     "range": {"min": 200, "max": 20000, "defaultValue": 20000, "skew": 3, "increment": 1},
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

// The release is read at i-rate, so moving its slider changes notes started afterwards, while the
// level is read at k-rate and also changes notes already sounding. As in the other templates, the
// three marks are filled by position (caption, plug-in ID, label), so reordering them means
// reordering the arguments in templateCsd.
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

// Instrument 1 is the clock, 2 plays a step and 3 just stores a key. At a tempo of 120, metro runs
// at 120 / 60 = 2 Hz, so a quarter-second note starts every half second; with the key at 60 the
// first steps are 60, 63 and 67. A MIDI note changes gkKey when it starts and the next beat picks
// that up; its end changes nothing, so the pattern stays in the new key.
const char* const kPlayer = R"csd(<CsoundSynthesizer>
<CsOptions>
; MIDI notes (from the host or notes.mid) move the pattern to their key
-M0
</CsOptions>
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

; Eight steps above the key, one a beat; the key is middle C until a MIDI note sets it.
giSteps ftgen 0, 0, 8, -2, 0, 3, 7, 10, 12, 10, 7, 3
gkKey init 60
massign 0, 3

; The clock: always on, it starts a note on every beat.
instr 1
    kTempo chnget "tempo"
    kStep init 0
    if metro(kTempo / 60) == 1 then
        event "i", 2, 0, 0.25, gkKey + table(kStep % 8, giSteps)
        kStep += 1
    endif
endin

instr 2
    kLevel chnget "level"
    kEnvelope linseg 0, 0.005, 1, p3 - 0.005, 0
    aTone vco2 0.3 * kEnvelope * kLevel, cpsmidinn(p4)
    outs aTone, aTone
endin

; Each MIDI note moves the pattern to its key.
instr 3
    gkKey init notnum()
endin
</CsInstruments>
<CsScore>
i 1 0 z
</CsScore>
</CsoundSynthesizer>
)csd";

// What `zorvane render NAME --midi NAME/notes.mid` plays into the instrument and the player: a
// C major arpeggio and its top note held, two and a half seconds at 120 beats a minute.
std::string notesFile()
{
    // clang-format off
    const std::vector<unsigned char> events = {
        0x00, 0x90, 60, 100,  0x83, 0x60, 0x80, 60, 0, // C4, a quarter (480 ticks)
        0x00, 0x90, 64, 90,   0x83, 0x60, 0x80, 64, 0, // E4
        0x00, 0x90, 67, 90,   0x83, 0x60, 0x80, 67, 0, // G4
        0x00, 0x90, 72, 100,  0x87, 0x40, 0x80, 72, 0, // C5, a half
        0x00, 0xFF, 0x2F, 0x00,                        // end of track
    };
    // The track length is three zero bytes and one byte taken from events.size(), so the events
    // must stay under 256 bytes; they are 40 now, 9 for each of the four notes and 4 for the end
    // of the track. The division 0x01E0 is the 480 ticks a quarter note lasts above.
    std::string file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, static_cast<char>(0xE0),
                        'M', 'T', 'r', 'k', 0, 0, 0, static_cast<char>(events.size())};
    // clang-format on
    file.append(events.begin(), events.end());
    return file;
}

// Four characters for the class ID: the name's letters and digits, padded; when an installed
// product (other than one of the same name) has those, the first with a number at its end
// that none has ("Uxi2" after "Uxin"), so that hosts never take the two for one plug-in.
std::string pluginIdFor(const std::string& name)
{
    // Other characters are dropped and case is kept: "My-Synth" gives "MySy", and "Ab" is padded
    // to "Abxx".
    std::string id;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) && id.size() < 4)
            id += c;
    while (id.size() < 4)
        id += 'x';
    std::set<std::string> taken;
    // An installed product of this name is skipped, so making the product again does not push it
    // off its own ID.
    for (const auto& [product, installedId] : installedPluginIds(zorvane::Install::homeDirectory()))
        if (product != name)
            taken.insert(installedId);
    // The number overwrites the end, so the ID keeps four characters: "Uxi9" is followed by
    // "Ux10". The limit of 10000 keeps the number to four digits; with five, the subtraction in
    // substr would wrap around.
    for (int n = 2; taken.count(id) > 0 && n < 10000; ++n)
    {
        const std::string digits = std::to_string(n);
        id = id.substr(0, 4 - digits.size()) + digits;
    }
    return id;
}

// The name goes unescaped into JSON, HTML, file paths and the commands printed at the end, so this
// alphabet must hold nothing that is special in them. Leaving out dots and slashes also keeps the
// new folder directly inside the parent.
bool isProductName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

// The links are relative and rely on newProduct writing the embedded files beside this page under
// their own paths. Scripts run in the order written, so the page and kit scripts come before the
// widgets'.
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

// Replaces a file that exists. Binary mode matters for the MIDI file, whose bytes must not be
// changed as line ends; the test after the write also catches a file that could not be opened.
void writeFile(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
} // namespace

// A new template needs its name here, a branch in templateCsd and a place in newProduct's error
// text.
const std::vector<std::string>& templateNames()
{
    static const std::vector<std::string> names = {"effect", "instrument", "player"};
    return names;
}

// Does not check the name: a caller other than newProduct must pass one that can stand in JSON as
// it is.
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
        // symlink_status does not follow a link, so a link that points to nothing counts as
        // existing too.
        if (fs::exists(fs::symlink_status(folder)))
            throw std::runtime_error(folder.string() + " already exists; new makes a new folder");

        // A failure from here on leaves what was already written, and another run then stops at
        // the test above until the folder is removed.
        writeFile(folder / (options.name + ".csd"), csd);
        writeFile(folder / "index.html", indexPage(options.name));
        for (const auto& [path, text] : embeddedFiles())
            writeFile(folder / std::string(path), text);
        // The template is known to exist by now, so this means instrument or player.
        const bool playsMidi = options.templateName != "effect";
        if (playsMidi)
            writeFile(folder / "notes.mid", notesFile());

        const std::string dir = folder.string();
        out << "made " << dir << " from the " << options.templateName << " template:\n"
            << "  " << dir << "/" << options.name << ".csd   the orchestra and its <Zorvane> "
            << "interface section\n"
            << "  " << dir << "/index.html   the editor page, with css/ and js/\n"
            << "  " << dir << "/zorvane/widgets/   a descriptor for every widget type\n"
            << (playsMidi ? "  " + dir + "/notes.mid   a few notes to play it with\n" : "")
            << "next:\n"
            << "  zorvane check " << dir << "     every problem, before a host sees it\n"
            << "  zorvane install " << dir << "   installs it where hosts look (~/.vst3)\n"
            << "  zorvane render " << options.name << " --out out.wav"
            << (playsMidi ? " --midi " + dir + "/notes.mid" : " --in in.wav") << "   hear it\n"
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
