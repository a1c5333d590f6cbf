#include "CsoundCompileCheck.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Zorvane.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneOpcodeRegistration.h"
#include "ZorvaneUtils.h"

namespace zorvane_tool
{

namespace
{
std::string collapseSpaces(const std::string& text)
{
    std::string result;
    bool space = false;
    for (const char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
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
    return std::regex_search(line, words) && !isSummaryLine(line);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

void discardMessage(CSOUND*, int, const char*, va_list) {}

// The plug-in hands Csound its MIDI through these; a compile check has none to hand.
int openMidi(CSOUND*, void** userData, const char*)
{
    *userData = nullptr;
    return 0;
}
int readMidi(CSOUND*, void*, unsigned char*, int)
{
    return 0;
}
int writeMidi(CSOUND*, void*, const unsigned char*, int size)
{
    return size;
}

std::string drainMessages(CSOUND* csound)
{
    std::string text;
    while (csoundGetMessageCnt(csound) > 0)
    {
        text += csoundGetFirstMessage(csound);
        csoundPopFirstMessage(csound);
    }
    return text;
}
} // namespace

Problems csoundMessagesToProblems(const std::string& messages, const CompileRequest& request)
{
    static const std::regex recordStart(R"((^|[\s,])(error:|INIT ERROR|PERF ERROR))");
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
        if (std::regex_search(record, match, lineNumber))
            problem.line = std::stoi(match[1].str());
        if (std::regex_search(record, match, fromFile))
        {
            const std::filesystem::path named(match[1].str());
            if (named.filename() != csd.filename())
                problem.file = (displayed.parent_path() / named).lexically_normal().string();
        }

        const auto lines = splitLines(record);
        std::string head = lines.empty() ? record : lines.front();
        static const std::regex inlineNumber(R"(\s+line\s+\d+\s*:)", std::regex::icase);
        head = collapseSpaces(std::regex_replace(head, inlineNumber, ":"));
        if (!head.empty() && head.back() == ':')
            head.pop_back();
        std::string message = "Csound: " + head;
        for (size_t l = 1; l < lines.size(); ++l)
        {
            const std::string line = collapseSpaces(lines[l]);
            if (line.empty() || line.find("from file") != std::string::npos ||
                line.find(">>>") != std::string::npos || isSummaryLine(line) ||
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
// The line (from 1) of the first occurrence of text in the CSD's <CsOptions>, or 0.
int optionLine(const std::string& csd, const std::string& text)
{
    const size_t options = csd.find("<CsOptions>");
    const size_t end = csd.find("</CsOptions>", options);
    const size_t found = options == std::string::npos ? std::string::npos : csd.find(text, options);
    if (text.empty() || found == std::string::npos || (end != std::string::npos && found > end))
        return 0;
    return 1 +
           static_cast<int>(std::count(csd.begin(), csd.begin() + static_cast<long>(found), '\n'));
}
} // namespace

Problems compileCsd(const CompileRequest& request)
{
    // The plug-in refuses these before Csound starts: so does the check (a MIDI module of the
    // CSD's own may end the process when it starts).
    const std::string csdText = zorvane::File::getFileAsString(request.csdPath);
    if (const auto option = zorvane::Engine::findForeignModuleOption(csdText); !option.empty())
        return {{request.displayPath, optionLine(csdText, option), 0,
                 option + " would take the host's MIDI away: the plug-in stays silent"}};
    csoundInitialize(CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);
    CSOUND* csound = csoundCreate(nullptr, nullptr);
    if (csound == nullptr)
        return {{request.displayPath, 0, 0, "Csound: cannot create an instance"}};
    csoundSetHostMIDIIO(csound);
    csoundSetHostAudioIO(csound);
    zorvane::registerWidgetOpcodes(csound);
    csoundCreateMessageBuffer(csound, 0);
    csoundSetExternalMidiInOpenCallback(csound, &openMidi);
    csoundSetExternalMidiReadCallback(csound, &readMidi);
    csoundSetExternalMidiOutOpenCallback(csound, &openMidi);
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
    if (result == 0)
    {
        const auto conflict = zorvane::Engine::findConfigurationConflict(
            csound, request.outputs, request.inputs, request.sampleRate, csdText);
        if (!conflict.message.empty())
            problems.push_back({request.displayPath, optionLine(csdText, conflict.option), 0,
                                conflict.message + ": the plug-in stays silent"});
        else
            result = csoundStart(csound);
    }
    if (result != 0)
        problems = csoundMessagesToProblems(drainMessages(csound), request);
    // Csound reports its own teardown too; nobody asked for that.
    csoundDestroyMessageBuffer(csound);
    csoundSetMessageCallback(csound, &discardMessage);
    csoundDestroy(csound);
    return problems;
}

} // namespace zorvane_tool
