/*
 * Streams an audio file or silence, with optional MIDI, through a plug-in module and writes the
 * result to a file, with a report of its levels. render settles paths, rate and length, then
 * renderThrough hosts the module and runs the block loop, while Level gathers peak and RMS.
 * ProductLog has to be made before the module is loaded, since it remembers where the log ended;
 * what was added after that point tells compile and run-time errors. Failures travel as exceptions
 * to render, which turns them into a line on its error stream and status 1.
 */
#include "RenderCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "AudioFiles.h"
#include "BundleLocation.h"
#include "HostedProduct.h"
#include "ProductFiles.h"
#include "ProgressBar.h"
#include "QuietStandardStreams.h"
#include "StandardMidiFile.h"
#include "ZorvaneInstall.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace fs = std::filesystem;
namespace v = vst3host::v;

namespace
{
// Taken when neither the options nor an input file gives a rate.
constexpr double kDefaultRate = 48000.0;
// Taken when no length is asked for and there is neither an input nor a MIDI file.
constexpr double kDefaultSeconds = 10.0;
// 24 * 3600 seconds. At the highest accepted rate, 768000 Hz, that is 66355200000 frames, which is
// why frame counts are 64-bit below.
constexpr double kMaxSeconds = 86400.0;
constexpr double kIdleInterval = 0.02; // the host run loop's timer period the plug-in asks for

// What the product writes to its log file while it renders: the file's text from where it
// ended when the render began (the whole file when it was replaced meanwhile).
class ProductLog
{
public:
    explicit ProductLog(std::string logPath) : path(std::move(logPath))
    {
        // A log that does not exist yet must not throw: start is then 0 and everything written
        // later counts.
        std::error_code error;
        const auto size = fs::file_size(path, error);
        start = error ? 0 : size;
    }

    // Reads the file afresh on each call, so it sees what was added since the last one. With start
    // at 1000, a log of 1300 bytes gives its last 300; one of 200 bytes, shorter than before, is
    // given whole.
    std::string text() const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        const std::string whole = all.str();
        return whole.size() >= start ? whole.substr(start) : whole;
    }

    // The lines that hold one of the needles, each once, at most limit of them.
    std::vector<std::string> linesWith(const std::vector<std::string>& needles,
                                       size_t limit = 20) const
    {
        std::vector<std::string> found;
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line) && found.size() < limit;)
            for (const auto& needle : needles)
                if (line.find(needle) != std::string::npos)
                {
                    // Repeated lines take no room in the limit, so one error logged a thousand
                    // times cannot crowd out the others.
                    if (std::find(found.begin(), found.end(), line) == found.end())
                        found.push_back(line);
                    break;
                }
        return found;
    }

    bool contains(const std::string& needle) const
    {
        return text().find(needle) != std::string::npos;
    }

    // Public so that messages can name the file.
    const std::string path;

private:
    // Byte offset where this render's part of the log begins.
    uintmax_t start = 0;
};

// Peak and RMS over every sample of every channel.
class Level
{
public:
    // n counts samples over all channels, not frames: a block of 512 stereo frames comes in as
    // 1024 samples.
    void add(const double* samples, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            peak = std::max(peak, std::abs(samples[i]));
            sumOfSquares += samples[i] * samples[i];
        }
        count += n;
    }
    // True until a sample above or below zero has been added. There is no threshold, so the
    // faintest noise counts as sound.
    bool silent() const { return !(peak > 0.0); }
    std::string describe() const
    {
        // A render of zero frames adds no samples, and the division must be skipped then.
        const double rms = count > 0 ? std::sqrt(sumOfSquares / static_cast<double>(count)) : 0.0;
        return "peak " + decibels(peak) + ", RMS " + decibels(rms);
    }

private:
    // Full scale is an amplitude of 1.0, so 0.5 gives 20 * log10(0.5), printed as -6.0 dBFS.
    static std::string decibels(double amplitude)
    {
        if (!(amplitude > 0.0))
            return "-inf dBFS";
        std::ostringstream text;
        text.setf(std::ios::fixed);
        text.precision(1);
        text << 20.0 * std::log10(amplitude) << " dBFS";
        return text.str();
    }

    double peak = 0.0;
    double sumOfSquares = 0.0;
    size_t count = 0;
};

// A type of its own lets render tell a CSD that does not compile from other failures and print the
// log's records before the reason.
struct CompileFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A log line's record text, without the time stamp and the record's prefix.
std::string recordText(const std::string& line)
{
    // A line ending in "Zorvane INFO: INIT ERROR in instr 1" gives "INIT ERROR in instr 1"; a line
    // without the prefix comes back unchanged.
    static const std::string prefix = "Zorvane INFO: ";
    const size_t at = line.find(prefix);
    return at == std::string::npos ? line : line.substr(at + prefix.size());
}

struct TimedMidi
{
    // Counted from the start of the render, not of a block.
    int64_t frame;
    MidiFileEvent event;
};

std::vector<TimedMidi> midiAtFrames(const MidiFile& file, double rate)
{
    // Times are rounded to the nearest frame: 0.5 s at 44100 Hz is frame 22050. Rounding keeps the
    // events in time order, which the block loop relies on to walk the list once.
    std::vector<TimedMidi> timed;
    timed.reserve(file.events.size());
    for (const auto& event : file.events)
        timed.push_back({static_cast<int64_t>(std::llround(event.seconds * rate)), event});
    return timed;
}

// A MIDI message as the host hands it to the plug-in: notes and poly pressure as events,
// controllers, channel pressure and pitch bend as the parameters the plug-in maps them to.
void addMidi(const MidiFileEvent& e, int offset, HostedProduct& product,
             vst3host::EventList& events, vst3host::ParameterChanges& changes)
{
    // The low half of the status byte is the channel, counted from 0, and the high half the kind
    // of message: 0x93 is a note on for channel 3.
    const int channel = e.status & 0x0F;
    std::optional<v::ParamID> id;
    double value = 0.0;
    switch (e.status & 0xF0)
    {
    case 0x90:
        // In MIDI a note on with velocity 0 means note off, so it falls through to that case.
        if (e.data2 > 0)
        {
            events.addNoteOn(offset, channel, e.data1, e.data2 / 127.0f);
            return;
        }
        [[fallthrough]];
    case 0x80:
        events.addNoteOff(offset, channel, e.data1, e.data2 / 127.0f);
        return;
    case 0xA0:
        events.addPolyPressure(offset, channel, e.data1, e.data2 / 127.0f);
        return;
    case 0xB0:
        id = product.midiControllerParameter(channel, e.data1);
        value = e.data2 / 127.0;
        break;
    // Channel pressure has a single data byte, so its value is in data1.
    case 0xD0:
        id = product.midiControllerParameter(channel, v::kAfterTouch);
        value = e.data1 / 127.0;
        break;
    case 0xE0:
        id = product.midiControllerParameter(channel, v::kPitchBend);
        // Two 7-bit halves, the high one in data2, make a value from 0 to 16383. The centre (64
        // and 0) is 8192 and gives about 0.50003; 127 and 127 give 1.0.
        value = ((e.data2 << 7) | e.data1) / 16383.0;
        break;
    default:
        return; // program changes reach no plug-in through VST 3 events
    }
    // A message for which the product has no parameter is dropped.
    if (id)
        changes.add(*id, offset, value);
}

std::string seconds(double value)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << value;
    return text.str();
}
// Runs the whole render; returns the report line.
std::string renderThrough(const ProductModule& located, const RenderOptions& options,
                          AudioInput* input, const MidiFile& midi, double rate, int64_t totalFrames,
                          const ProductLog& log, bool& silent)
{
    // The check below relies on the compile result being in the log once this constructor has
    // returned.
    HostedProduct product(located.modulePath, rate, options.blockSize);
    // A product whose CSD does not compile is silent: a render of it would be no render.
    if (log.contains("Zorvane INFO: Csound file could not be compiled"))
        throw CompileFailure(product.name() + "'s CSD does not compile (Csound's messages are " +
                             "above and in " + log.path +
                             "; zorvane check shows them at their lines)");
    const int inChannels = product.inputChannels();
    const int outChannels = product.outputChannels();
    if (outChannels < 1)
        throw std::runtime_error(product.name() + " has no audio output");

    // Settings are resolved before the output is opened, so one that throws leaves the output path
    // untouched. They go in at offset 0 of the first block, to hold from the first sample.
    vst3host::ParameterChanges firstChanges;
    for (const auto& [title, text] : options.settings)
    {
        const auto value = product.parameterValue(title, text);
        firstChanges.add(value.id, 0, value.normalized);
    }

    const int format = chooseOutputFormat(
        options.output, input ? std::optional<int>(input->format()) : std::nullopt, outChannels);
    AudioOutput output(options.output, format, outChannels, static_cast<int>(std::lround(rate)));

    // The file buffers hold interleaved frames, the plug-in's buffers one channel each. All are
    // sized for a full block and reused; std::max keeps fileFrames from being empty when there is
    // no input.
    const size_t block = static_cast<size_t>(options.blockSize);
    const int fileChannels = input ? input->channels() : 0;
    std::vector<double> fileFrames(block * static_cast<size_t>(std::max(fileChannels, 1)));
    std::vector<double> outFrames(block * static_cast<size_t>(outChannels));
    std::vector<std::vector<double>> in(static_cast<size_t>(inChannels),
                                        std::vector<double>(block));
    std::vector<std::vector<double>> outBuffers(static_cast<size_t>(outChannels),
                                                std::vector<double>(block));
    Level inputLevel;
    Level outputLevel;
    const auto timedMidi = midiAtFrames(midi, rate);
    // The first event not handed over yet; it only moves forward.
    size_t nextMidi = 0;
    const int64_t idleFrames = std::max<int64_t>(1, std::llround(kIdleInterval * rate));
    int64_t sinceIdle = 0;

    ProgressBar progress(totalFrames, ProgressBar::standardErrorIsTerminal() &&
                                          static_cast<double>(totalFrames) > rate);
    for (int64_t done = 0; done < totalFrames;)
    {
        // The last block is cut to what is left: 1000 frames in blocks of 512 run as 512 and 488.
        const int n =
            static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block), totalFrames - done));
        sf_count_t got = input ? input->read(fileFrames.data(), n) : 0;
        // Only frames that were read count, so the silence fed after the file's end does not lower
        // the input's RMS.
        inputLevel.add(fileFrames.data(), static_cast<size_t>(got * fileChannels));
        // A mono file feeds every input; otherwise channel by channel, the rest silent.
        for (int c = 0; c < inChannels; ++c)
        {
            const int from = fileChannels == 1 ? 0 : c;
            // In a stereo file the right channel of frame 3 is sample 3 * 2 + 1 = 7. Frames from
            // got on become zeros, which covers both the end of the file and a render without
            // input, where got is 0.
            for (int i = 0; i < n; ++i)
                in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    i < got && from < fileChannels
                        ? fileFrames[static_cast<size_t>(i * fileChannels + from)]
                        : 0.0;
        }

        vst3host::ParameterChanges laterChanges;
        // Controllers of the first block join the settings in firstChanges; each later block
        // starts with an empty list, so that no change is sent twice.
        vst3host::ParameterChanges& changes = done == 0 ? firstChanges : laterChanges;
        vst3host::EventList events;
        // Takes the events that fall before this block's end and makes their frames relative to
        // its start: at 48000 Hz an event at 0.02 s is frame 960, so it gets offset 448 in the
        // block starting at 512. Events at or past totalFrames are not delivered.
        for (; nextMidi < timedMidi.size() && timedMidi[nextMidi].frame < done + n; ++nextMidi)
            addMidi(timedMidi[nextMidi].event,
                    static_cast<int>(std::max<int64_t>(0, timedMidi[nextMidi].frame - done)),
                    product, events, changes);

        // The transport plays from the first frame at the render's tempo, in 4/4.
        vst3host::v::ProcessContext context{};
        context.state = vst3host::v::ProcessContext::kPlaying |
                        vst3host::v::ProcessContext::kTempoValid |
                        vst3host::v::ProcessContext::kTimeSigValid |
                        vst3host::v::ProcessContext::kProjectTimeMusicValid |
                        vst3host::v::ProcessContext::kBarPositionValid;
        context.sampleRate = rate;
        context.projectTimeSamples = done;
        context.tempo = options.tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        // Both positions count quarter notes. At 48000 Hz and tempo 120, frame 120000 is 2.5 s or
        // 5.0 quarter notes, in the bar that began at 4.0.
        context.projectTimeMusic = static_cast<double>(done) / rate * options.tempo / 60.0;
        context.barPositionMusic = std::floor(context.projectTimeMusic / 4.0) * 4.0;
        product.process(in, outBuffers, n, &changes, &events, &context);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < outChannels; ++c)
                outFrames[static_cast<size_t>(i * outChannels + c)] =
                    outBuffers[static_cast<size_t>(c)][static_cast<size_t>(i)];
        output.write(outFrames.data(), n);
        outputLevel.add(outFrames.data(), static_cast<size_t>(n * outChannels));

        done += n;
        sinceIdle += n;
        // Measured in rendered time and tested between blocks: at 48000 Hz idleFrames is 960, so
        // blocks of 512 frames lead to a call after every second one, at 1024.
        if (sinceIdle >= idleFrames)
        {
            product.idle();
            sinceIdle = 0;
        }
        progress.update(done);
    }
    progress.finish();
    output.finish();

    std::ostringstream report;
    report << "rendered " << seconds(static_cast<double>(totalFrames) / rate) << " s"
           << (input ? " of " + options.input : std::string(" of silence")) << " through "
           << product.name() << " into " << options.output << " (" << formatFamilyName(format)
           << ", " << outChannels << (outChannels == 1 ? " channel, " : " channels, ")
           << static_cast<long>(std::lround(rate)) << " Hz)\n";
    if (input)
        report << "  input:  " << inputLevel.describe() << "\n";
    report << "  output: " << outputLevel.describe() << "\n";
    // Set only when the render ends normally; after an exception the caller's value stands.
    silent = outputLevel.silent();
    return report.str();
}

} // namespace

// A path is taken as given and a name is searched for; both ways end in one module path, from
// whose stem the log's name is made. Nothing is loaded here.
ProductModule locateProductModule(const std::string& product)
{
    fs::path module;
    // Echo.vst3 is thus a path in the current folder, while plain Echo is looked up among the
    // installed products.
    const bool isPath = product.find('/') != std::string::npos || product.ends_with(".vst3") ||
                        product.ends_with(".so");
    if (isPath)
    {
        fs::path given(product);
        // "Echo.vst3/" has an empty file name and so no extension; dropping the trailing slash
        // brings it back. The root is its own parent and would keep the loop running without the
        // last test.
        while (!given.has_filename() && given.has_parent_path() && given != given.root_path())
            given = given.parent_path();
        module = given.extension() == ".vst3" ? bundleModule(given) : given;
        // Tested before the module's presence, so that a product's source folder gets the advice
        // to install it and not the more general message below.
        if (fs::is_directory(given) && given.extension() != ".vst3")
        {
            const std::string name = productNameOfFolder(given);
            throw std::runtime_error(given.string() +
                                     " is a folder, not an installed product: install it with "
                                     "zorvane install " +
                                     given.string() + ", then render " + name);
        }
        if (!fs::is_regular_file(module))
            throw std::runtime_error("no module at " + module.string() +
                                     " (zorvane install DIR installs a product folder)");
    }
    else
    {
        // The name becomes part of paths below, so it is checked before one is built.
        if (!zorvane::Install::isPlainFileName(product))
            throw std::runtime_error("\"" + product + "\" is not a product name");
        const auto bundle = findInstalledBundle(product);
        if (!bundle)
            throw std::runtime_error(
                "no installed product " + product + " (no " +
                bundleModule(vst3Folders().front() / (product + ".vst3")).string() +
                "); install it with zorvane install");
        module = bundleModule(*bundle);
    }
    // The module finds its CSD by its own file name and place, wherever it is loaded from.
    const std::string stem = module.stem().string();
    const fs::path csd = csdOfModule(fs::absolute(module).lexically_normal());
    if (!fs::is_regular_file(csd))
        throw std::runtime_error(stem + " has no CSD at " + csd.string() +
                                 " (the module would be silent); install the product again with "
                                 "zorvane install DIR --force");
    // The log is under the user's home even when the CSD is carried by the bundle. It need not
    // exist yet.
    const fs::path log =
        fs::path(zorvane::Install::productPathFor(zorvane::Install::homeDirectory(), stem)) /
        (stem + ".log");
    return {module.string(), csd.string(), log.string()};
}

// Returns the exit status: 0 for a finished render, silent or not, and 1 for a failure. Csound
// errors in the log also give 1, although the output file has been written by then.
int render(const RenderOptions& options, std::ostream& out, std::ostream& errors)
{
    try
    {
        if (options.blockSize < 1 || options.blockSize > 65536)
            throw std::runtime_error("--block takes 1 to 65536 frames");
        const ProductModule located = locateProductModule(options.product);

        // Opened before rate and length are settled, because both may come from it.
        std::unique_ptr<AudioInput> input;
        if (!options.input.empty())
            input = std::make_unique<AudioInput>(options.input);
        double rate = options.sampleRate > 0 ? options.sampleRate
                                             : (input ? input->sampleRate() : kDefaultRate);
        if (input && std::abs(rate - input->sampleRate()) > 1e-9)
            throw std::runtime_error("the input runs at " + std::to_string(input->sampleRate()) +
                                     " Hz; render does not resample, so --rate must match it");
        // An input file's own rate is held to this range too.
        if (!(rate >= 1000.0 && rate <= 768000.0))
            throw std::runtime_error("--rate takes 1000 to 768000 Hz");

        MidiFile midi;
        if (!options.midiFile.empty())
            midi = readStandardMidiFile(options.midiFile);

        // A negative value means that no length was asked for, while 0 stands as given. An input
        // of 441000 frames at 44100 Hz gives 10 s; without an input, a MIDI file of 7.5 s gives
        // 8.5 s.
        double length = options.seconds;
        if (length < 0)
            length = input
                         ? static_cast<double>(input->frames()) / rate
                         : (!options.midiFile.empty() ? midi.lengthSeconds + 1.0 : kDefaultSeconds);
        // A day at most: longer lengths overflow the frame count and fill the disk.
        if (!(length >= 0.0 && length <= kMaxSeconds))
            throw std::runtime_error(
                (options.seconds >= 0 ? std::string("--seconds")
                                      : std::string("the length of the input or MIDI file")) +
                " must be 0 to " + std::to_string(static_cast<int>(kMaxSeconds)) +
                " seconds (a day)");
        const int64_t totalFrames = static_cast<int64_t>(std::llround(length * rate));

        // Made before renderThrough loads the module, so that what the module logs while loading
        // counts as well.
        const ProductLog log(located.logPath);
        std::string summary;
        bool silent = false;
        try
        {
            // Restored at the end of this scope, before anything is reported. The report comes
            // back as text because out may be std::cout itself, which is muted here.
            QuietStandardOutput quiet; // the product's records are in its log file
            summary =
                renderThrough(located, options, input.get(), midi, rate, totalFrames, log, silent);
        }
        catch (const CompileFailure&)
        {
            // These records explain the failure; the rethrow then takes the exception to the outer
            // handler, which adds the reason and returns 1.
            for (const auto& line : log.linesWith({"Zorvane INFO: "}, 200))
                errors << line << "\n";
            throw;
        }
        out << summary;
        // Csound's run-time errors leave notes unplayed; a render that hides them misleads.
        const auto csoundErrors = log.linesWith({"INIT ERROR", "PERF ERROR"});
        for (const auto& line : csoundErrors)
            errors << "zorvane: Csound: " << recordText(line) << "\n";
        if (silent)
            errors << "zorvane: warning: the output is silent (zorvane check runs the product "
                      "and says why it may be)\n";
        if (!csoundErrors.empty())
        {
            errors << "zorvane: Csound reported errors while rendering (all of its messages are in "
                   << log.path << ")\n";
            return 1;
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        errors << "zorvane: " << e.what() << "\n";
        return 1;
    }
}

} // namespace zorvane_tool
