#include "CsoundCompileCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "CsoundBuild.h"
#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneOpcodeRegistration.h"
#include "ZorvaneUtils.h"
#include "utils/CsoundIncludes.h"
#include "utils/WholeFile.h"

namespace zorvane_tool
{

namespace
{
// Holds a blank back until the next visible character arrives, so runs shrink to one space and
// trailing blanks vanish: "  a \t b " becomes "a b".
std::string collapseSpaces(const std::string& text)
{
    std::string result;
    bool space = false;
    for (const char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            // While result is still empty the flag stays false, which drops leading blanks.
            space = !result.empty();
            continue;
        }
        if (space)
            result += ' ';
        space = false;
        result += c;
    }
    return result;
}

// These lines say only that something failed, not what, so they are kept out of the problem texts.
// The match is case-sensitive and may sit anywhere in the line.
bool isSummaryLine(const std::string& line)
{
    static const std::regex summary(
        R"(Parsing failed|Stopping on parser failure|cannot compile orchestra|header init errors)");
    return std::regex_search(line, summary);
}

// Explanations Csound prints on their own lines before an init error's record.
bool isExplanation(const std::string& line)
{
    static const std::regex words(R"(error|cannot|fail|not found|could not|invalid)",
                                  std::regex::icase);
    // The summary test is needed because the word list is broad: "Parsing failed" contains "fail"
    // and would otherwise pass as an explanation.
    return std::regex_search(line, words) && !isSummaryLine(line);
}

// Empty text gives an empty vector, and a final newline adds no empty last line. A carriage return
// stays on its line until collapseSpaces removes it.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

void discardMessage(CSOUND*, int, const char*, va_list) {}

// A few notes for products that read MIDI, at frames of the trial run.
struct TrialMidi
{
    struct Message
    {
        // Counted in sample frames from the start of the trial, not from the previous message.
        long frame;
        unsigned char bytes[3];
    };
    // Must be in ascending frame order: readMidi stops at the first message that is not due yet.
    std::vector<Message> messages;
    // Index of the first message not yet handed to Csound; it only moves forward.
    size_t next = 0;
    long frame = 0;      // where the performance is
    bool opened = false; // the CSD opened its MIDI input
};
// Each trial runs on a thread of its own, one Csound per thread.
thread_local TrialMidi* trialMidi = nullptr;

// The plug-in hands Csound its MIDI through these.
int openMidi(CSOUND*, void** userData, const char*)
{
    *userData = trialMidi;
    if (trialMidi != nullptr)
        trialMidi->opened = true;
    return 0;
}
int openMidiOutput(CSOUND*, void** userData, const char*)
{
    *userData = nullptr;
    return 0;
}
// Returns the number of bytes written, 0 when no message is due. Only whole three-byte messages
// are copied: a 4-byte buffer takes one, and the next waits for a later call.
int readMidi(CSOUND*, void* userData, unsigned char* buffer, int size)
{
    auto* midi = static_cast<TrialMidi*>(userData);
    if (midi == nullptr)
        return 0;
    int written = 0;
    for (; midi->next < midi->messages.size() && written + 3 <= size; ++midi->next)
    {
        const auto& message = midi->messages[midi->next];
        // performTrial sets frame to the end of the coming cycle, so a note goes out in the cycle
        // that contains it. With ksmps 64, a note at frame 12000 is held at frame 11968 and sent
        // at 12032.
        if (message.frame > midi->frame)
            break;
        std::copy(message.bytes, message.bytes + 3, buffer + written);
        written += 3;
    }
    return written;
}
int writeMidi(CSOUND*, void*, const unsigned char*, int size)
{
    // Claims every byte as written, so MIDI the product sends is swallowed without an error.
    return size;
}

constexpr const char* kMissingInclude = "Cannot open #include'd file ";

// Csound names a missing #include file without a line; the first #include line naming it in
// the CSD is where it was asked for (0 when none is found).
int includeLine(const std::string& csdPath, const std::string& name)
{
    const auto text = zorvane::detail::readWholeFile(csdPath);
    if (!text || name.empty())
        return 0;
    std::istringstream lines(*text);
    int number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        const size_t directive = line.find("#include");
        if (directive != std::string::npos && line.find(name, directive) != std::string::npos)
            return number;
    }
    return 0;
}

void drainMessages(CSOUND* csound, std::string& text)
{
    // A product that prints on every cycle says the same thing; what matters comes early.
    constexpr size_t kMostText = 1 << 20;
    // Messages past the limit are still popped, otherwise the loop would not end and Csound's
    // queue would keep growing. The limit is tested before appending, so the text can exceed it by
    // part of one message.
    while (csoundGetMessageCnt(csound) > 0)
    {
        if (text.size() < kMostText)
            text += csoundGetFirstMessage(csound);
        // The text has to be copied before this, since popping releases the message it points
        // into.
        csoundPopFirstMessage(csound);
    }
}

std::string drainMessages(CSOUND* csound)
{
    std::string text;
    drainMessages(csound, text);
    return text;
}

// The score statement that ends the score: the i (or f 0) statement whose end lies last, or an
// e statement; the <CsScore> line when none can be read (a score of macros or loops).
int scoreEndLine(const std::string& path)
{
    const auto text = zorvane::detail::readWholeFile(path);
    if (!text)
        return 0;
    std::istringstream lines(*text);
    int number = 0;
    int scoreLine = 0;
    int latestLine = 0;
    double latestEnd = -1.0;
    double previousStart = 0.0;
    double previousLength = 0.0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        if (scoreLine == 0)
        {
            if (line.find("<CsScore") != std::string::npos)
                scoreLine = number;
            continue;
        }
        if (line.find("</CsScore") != std::string::npos)
            break;
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string statement;
        if (!(words >> statement))
            continue;
        const char kind = statement[0];
        if (kind == 'e')
            return number;
        if (kind != 'i' && kind != 'f')
            continue;
        // "i 1", "f 0": the instrument or table is a field of its own.
        std::string first = statement.substr(1);
        if (first.empty())
            words >> first;
        std::string startText;
        std::string lengthText;
        words >> startText >> lengthText;
        const auto field = [](const std::string& word, double carried, double& value)
        {
            if (word == ".")
            {
                value = carried;
                return true;
            }
            char* end = nullptr;
            value = std::strtod(word.c_str(), &end);
            return !word.empty() && end == word.c_str() + word.size();
        };
        double start = 0.0;
        double length = 0.0;
        if (kind == 'f') // f 0 N keeps the score going to N
        {
            if (first == "0" && field(startText, 0.0, length) && length > latestEnd)
            {
                latestEnd = length;
                latestLine = number;
            }
            continue;
        }
        const bool follows = startText == "+";
        if (!(follows || field(startText, previousStart, start)) ||
            !field(lengthText, previousLength, length))
            continue; // held (z), or not a number to read
        if (follows)
            start = previousStart + previousLength;
        previousStart = start;
        previousLength = length;
        if (length >= 0.0 && start + length >= latestEnd)
        {
            latestEnd = start + length;
            latestLine = number;
        }
    }
    return latestLine > 0 ? latestLine : scoreLine;
}

std::string secondsText(double seconds)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << seconds;
    return text.str();
}

// Performs the started CSD for a few seconds as a host would: a tone at every input, a few
// notes of MIDI for a product that opened its MIDI input. Reports init and performance errors,
// a score that ends, and output that stays silent or is not finite.
Problems performTrial(CSOUND* csound, const CompileRequest& request, TrialMidi& midi)
{
    const long ksmps = static_cast<long>(csoundGetKsmps(csound));
    const int inputs = static_cast<int>(csoundGetNchnlsInput(csound));
    const int outputs = static_cast<int>(csoundGetNchnls(csound));
    const double rate = csoundGetSr(csound);
    const double fullScale = csoundGet0dBFS(csound);
    MYFLT* spin = csoundGetSpin(csound);
    MYFLT* spout = csoundGetSpout(csound);
    const long frames = static_cast<long>(request.runSeconds * rate);
    constexpr double kTone = 220.0;
    constexpr double kTwoPi = 6.283185307179586;

    std::string messages;
    double peak = 0.0;
    long firstNonFinite = -1;
    long ended = -1;
    for (long done = 0; done < frames; done += ksmps)
    {
        for (long i = 0; spin != nullptr && i < ksmps; ++i)
        {
            const double value =
                0.5 * fullScale * std::sin(kTwoPi * kTone * static_cast<double>(done + i) / rate);
            for (int c = 0; c < inputs; ++c)
                spin[i * inputs + c] = static_cast<MYFLT>(value);
        }
        midi.frame = done + ksmps;
        if (csoundPerformKsmps(csound) != 0)
        {
            ended = done;
            drainMessages(csound, messages);
            break;
        }
        for (long i = 0; spout != nullptr && i < ksmps * outputs; ++i)
        {
            const double value = static_cast<double>(spout[i]);
            if (!std::isfinite(value))
            {
                if (firstNonFinite < 0)
                    firstNonFinite = done + i / outputs;
                continue;
            }
            peak = std::max(peak, std::abs(value));
        }
        drainMessages(csound, messages);
    }

    Problems problems;
    if (messages.find("INIT ERROR") != std::string::npos ||
        messages.find("PERF ERROR") != std::string::npos)
    {
        std::set<std::pair<int, std::string>> seen;
        for (auto& problem : csoundMessagesToProblems(messages, request))
            if (seen.insert({problem.line, problem.message}).second)
                problems.push_back(std::move(problem));
    }
    const std::string run = "a " + secondsText(request.runSeconds) + "-second run (a " +
                            std::to_string(static_cast<int>(kTone)) + " Hz tone at every input" +
                            (midi.opened ? ", MIDI notes" : "") + ")";
    // A score whose notes failed (reported above) ends with them: that is no second problem.
    if (ended >= 0 && problems.empty())
        problems.push_back({request.displayPath, scoreEndLine(request.csdPath), 0,
                            "the score ends after " +
                                secondsText(static_cast<double>(ended) / rate) + " s of " + run +
                                ": Csound stops and the plug-in is silent from then on (\"i 1 0 "
                                "z\" keeps an instrument on)",
                            true});
    if (firstNonFinite >= 0)
        problems.push_back({request.displayPath, 0, 0,
                            "the output holds samples that are not finite (NaN or infinity) from " +
                                secondsText(static_cast<double>(firstNonFinite) / rate) + " s of " +
                                run + ": hosts mute or clip such output"});
    else if (peak == 0.0 && outputs > 0 && ended != 0 && request.reportSilence)
        problems.push_back({request.displayPath, 0, 0,
                            "the output stays silent through " + run +
                                ": check that the orchestra writes its outputs (outs, out)",
                            true});
    return problems;
}
} // namespace

Problems csoundMessagesToProblems(const std::string& messages, const CompileRequest& request)
{
    static const std::regex recordStart(
        R"((^|[\s,])(error:|INIT ERROR|PERF ERROR|Cannot open #include'd file))");
    static const std::regex lineNumber(R"(\bline:?\s*(\d+)\s*:?)", std::regex::icase);
    static const std::regex fromFile(R"(from file (.+?) \(\d+\))");

    std::vector<size_t> starts;
    for (auto it = std::sregex_iterator(messages.begin(), messages.end(), recordStart);
         it != std::sregex_iterator(); ++it)
        starts.push_back(static_cast<size_t>(it->position(2)));

    const std::filesystem::path csd(request.csdPath);
    const std::filesystem::path displayed(request.displayPath);
    Problems problems;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : messages.size();
        const std::string record = messages.substr(starts[i], end - starts[i]);
        Problem problem;
        problem.file = request.displayPath;
        std::smatch match;
        // "line" also starts identifiers such as line99999999999: a number too large for a
        // line is not one, and the search goes on.
        for (auto it = std::sregex_iterator(record.begin(), record.end(), lineNumber);
             it != std::sregex_iterator(); ++it)
        {
            const std::string digits = (*it)[1].str();
            int value = 0;
            const auto [stop, fault] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (fault == std::errc() && stop == digits.data() + digits.size())
            {
                problem.line = value;
                break;
            }
        }
        if (std::regex_search(record, match, fromFile))
        {
            const std::filesystem::path named(match[1].str());
            if (named.filename() != csd.filename())
                problem.file = (displayed.parent_path() / named).lexically_normal().string();
        }

        const auto lines = splitLines(record);
        std::string head = lines.empty() ? record : lines.front();
        if (problem.line == 0 && head.rfind(kMissingInclude, 0) == 0)
            problem.line =
                includeLine(request.csdPath, collapseSpaces(head.substr(strlen(kMissingInclude))));
        static const std::regex inlineNumber(R"(\s+line\s+\d+\s*:)", std::regex::icase);
        head = collapseSpaces(std::regex_replace(head, inlineNumber, ":"));
        if (!head.empty() && head.back() == ':')
            head.pop_back();
        std::string message = "Csound: " + head;
        for (size_t l = 1; l < lines.size(); ++l)
        {
            const std::string line = collapseSpaces(lines[l]);
            // Csound's bookkeeping after an init or performance error says nothing more.
            static const std::regex aftermath(
                R"(note deleted|had \d+ (init|perf) errors?|Score finished|^[BT]\s+[\d.]+)");
            if (line.empty() || line.find("from file") != std::string::npos ||
                std::regex_search(line, aftermath) || line.find(">>>") != std::string::npos ||
                isSummaryLine(line) ||
                std::regex_match(line, std::regex(R"(line:?\s*\d+:?)", std::regex::icase)))
                continue;
            message += "; " + line;
        }
        // Init and performance errors are often preceded by the opcode's own explanation.
        if (head.rfind("INIT ERROR", 0) == 0 || head.rfind("PERF ERROR", 0) == 0)
        {
            const size_t previousEnd = starts[i];
            const size_t previousStart = i > 0 ? starts[i - 1] : 0;
            auto before = splitLines(messages.substr(previousStart, previousEnd - previousStart));
            std::string explanation;
            for (size_t k = before.size(), taken = 0; k > 0 && taken < 3; --k)
            {
                const std::string line = collapseSpaces(before[k - 1]);
                if (i > 0 && k == 1)
                    break; // the previous record's own head
                if (!isExplanation(line))
                    continue;
                explanation = explanation.empty() ? line : line + "; " + explanation;
                ++taken;
            }
            if (!explanation.empty())
                message += " (" + explanation + ")";
        }
        problem.message = message;
        problems.push_back(problem);
    }
    if (problems.empty())
    {
        // Nothing recognisable: the last lines Csound printed say the most.
        std::string tail;
        for (const auto& line : splitLines(messages))
            if (!collapseSpaces(line).empty())
                tail = collapseSpaces(line);
        problems.push_back({request.displayPath, 0, 0,
                            "Csound: " + (tail.empty() ? std::string("compile failed") : tail)});
    }
    return problems;
}

namespace
{

// The line that opens the orchestra, where a header that never ends is reported; 0 when none.
int orchestraLine(const std::string& csdText)
{
    const size_t at = csdText.find("<CsInstruments>");
    if (at == std::string::npos)
        return 0;
    return 1 + static_cast<int>(
                   std::count(csdText.begin(), csdText.begin() + static_cast<long>(at), '\n'));
}

// The trial itself; started() is called once Csound has compiled and started (or failed to).
Problems runCompileCheck(const CompileRequest& request, const std::function<void()>& started);

} // namespace

Problems compileCsd(const CompileRequest& request)
{
    // As in the plug-in, nothing waits for Csound to compile and start beyond the limit: a
    // trial still compiling then is left to itself, and the product is reported.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        std::optional<Problems> problems;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker(
        [shared, request]
        {
            Problems problems = runCompileCheck(request,
                                                [&shared]
                                                {
                                                    std::lock_guard<std::mutex> lock(shared->mutex);
                                                    shared->started = true;
                                                    shared->changed.notify_all();
                                                });
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->problems = std::move(problems);
            shared->changed.notify_all();
        });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->changed.wait_for(lock, zorvane::compileLimit(),
                                  [&] { return shared->started || shared->problems; }))
    {
        worker.detach(); // left to itself: Csound cannot be stopped
        const std::string csdText = zorvane::File::getFileAsString(request.csdPath);
        return {{request.displayPath, orchestraLine(csdText), 0,
                 "Csound did not finish compiling and starting within " +
                     zorvane::compileLimitText() +
                     " (a header that never ends, or a file that never ends?): the plug-in "
                     "stays silent"}};
    }
    shared->changed.wait(lock, [&] { return shared->problems.has_value(); });
    Problems problems = std::move(*shared->problems);
    lock.unlock();
    // Joined, not left to end alone: the check forks later (to describe LV2 bundles), and a
    // thread still freeing memory then would leave the child's allocator locked.
    worker.join();
    return problems;
}

namespace
{

Problems runCompileCheck(const CompileRequest& request, const std::function<void()>& started)
{
    // The plug-in refuses these before Csound starts: so does the check.
    const std::string csdText = zorvane::File::getFileAsString(request.csdPath);
    if (const auto fault = zorvane::findUnreadableInclude(request.csdPath, csdText))
    {
        const std::string file = fault->file == request.csdPath ? request.displayPath : fault->file;
        return {{file, fault->line, 0,
                 "#include \"" + fault->name + "\" names " + fault->why +
                     ": Csound cannot read it safely, so the plug-in does not start"}};
    }
    csoundInitialize(CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);
    TrialMidi midi;
    const double rateForNotes = request.sampleRate;
    const auto at = [&](double seconds) { return static_cast<long>(seconds * rateForNotes); };
    midi.messages = {{at(0.25), {0x90, 60, 100}},
                     {at(1.25), {0x80, 60, 0}},
                     {at(1.5), {0x90, 67, 90}},
                     {at(2.5), {0x80, 67, 0}}};
    trialMidi = &midi;
    CSOUND* csound = csoundCreate(nullptr, nullptr);
    if (csound == nullptr)
        return {{request.displayPath, 0, 0, "Csound: cannot create an instance"}};
    csoundSetHostMIDIIO(csound);
    csoundSetHostAudioIO(csound);
    zorvane::registerWidgetOpcodes(csound);
    csoundCreateMessageBuffer(csound, 0);
    csoundSetExternalMidiInOpenCallback(csound, &openMidi);
    csoundSetExternalMidiReadCallback(csound, &readMidi);
    csoundSetExternalMidiOutOpenCallback(csound, &openMidiOutput);
    csoundSetExternalMidiWriteCallback(csound, &writeMidi);
    std::ostringstream rate;
    rate.setf(std::ios::fixed);
    rate.precision(6);
    rate << request.sampleRate;
    const std::string options[] = {"-n",
                                   "-d",
                                   "-b0",
                                   "--sample-rate=" + rate.str(),
                                   "--nchnls=" + std::to_string(request.outputs),
                                   "--nchnls_i=" + std::to_string(request.inputs)};
    for (const auto& option : options)
        csoundSetOption(csound, option.c_str());

    const char* argv[] = {"csound", request.csdPath.c_str()};
    int result = csoundCompile(csound, 2, argv);
    Problems problems;
    zorvane::Engine::ConfigurationConflict conflict;
    // As in the plug-in, a MIDI module of the CSD's own never opens (it may end the process
    // when it cannot); checkOptions warns of it.
    if (result == 0 && !zorvane::Engine::findForeignModuleOption(csdText).text.empty())
        zorvane::Engine::takeBackMidi(csound, &openMidi, &readMidi, &openMidiOutput, &writeMidi);
    if (result == 0)
    {
        conflict = zorvane::Engine::findConfigurationConflict(
            csound, request.outputs, request.inputs, request.sampleRate, csdText);
        if (conflict.message.empty())
            result = csoundStart(csound);
    }
    started();
    if (!conflict.message.empty()) // Csound is not started, as in the plug-in
        problems.push_back({request.displayPath, conflict.option.line, 0,
                            conflict.message + ": the plug-in stays silent"});
    else if (result != 0)
        problems = csoundMessagesToProblems(drainMessages(csound), request);
    else if (request.runSeconds > 0)
    {
        drainMessages(csound); // the start-up banner
        for (const auto& [channel, value] : request.channelValues)
            csoundSetControlChannel(csound, channel.c_str(), value);
        // The plug-in's reserved channel: products find their own files through it.
        csoundSetStringChannel(csound, "CSD_PATH",
                               std::filesystem::path(request.csdPath).parent_path().c_str());
        problems = performTrial(csound, request, midi);
    }
    trialMidi = nullptr;
    // Csound reports its own teardown too; nobody asked for that.
    csoundDestroyMessageBuffer(csound);
    csoundSetMessageCallback(csound, &discardMessage);
    csoundDestroy(csound);
    return problems;
}

} // namespace

} // namespace zorvane_tool
