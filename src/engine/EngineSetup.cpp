// Creating, configuring and starting the Csound instance, and turning the automatable widgets
// into host parameters.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>

#include "ParameterPresentation.h"
#include "ParameterRanges.h"
#include "Zorvane.h"
#include "ZorvaneConsoleLog.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneParser.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "utils/CsoundIncludes.h"

namespace zorvane
{

namespace
{

bool isNumberOne(const nlohmann::json& value)
{
    return value.is_number() && value.get<double>() == 1.0;
}

// An automatable widget whose channel carries a number.
bool becomesParameter(const nlohmann::json& widget)
{
    if (!widget.is_object())
        return false;
    const auto automatable = widget.find("automatable");
    if (automatable == widget.end() || !isNumberOne(*automatable))
        return false;
    const auto channelType = widget.find("channelType");
    return channelType == widget.end() ||
           (channelType->is_string() && channelType->get_ref<const std::string&>() == "number");
}

// Csound's real-time audio and MIDI modules: the host drives the plug-in's audio and MIDI, so
// none is ever used, yet each Csound instance would load them all again.
constexpr const char* kUnusedModules = "librtjack,librtpa,librtalsa,librtpulse,libpmidi,"
                                       "libipmidi,libvirtual,librtauhal,librtcoreaudio,librtwinmm";

// Before the process's first Csound instance. Csound reads the modules to leave out from the
// process environment only; whatever the host set there is kept.
void leaveOutUnusedModules()
{
    // Csound says of every module left out that it was, while it creates each instance and
    // before the instance's console can be set: on the host's standard error, for nothing.
    // A warning comes in pieces ("WARNING: ", the text, the line's end), so warnings are
    // gathered into lines first; anything else passes as Csound would print it.
    csoundSetDefaultMessageCallback(
        [](CSOUND*, int attributes, const char* format, va_list args)
        {
            if (format == nullptr)
                return;
            if ((attributes & CSOUNDMSG_TYPE_MASK) != CSOUNDMSG_WARNING)
            {
                std::vfprintf(stderr, format, args);
                return;
            }
            thread_local std::string line;
            char piece[1024];
            std::vsnprintf(piece, sizeof piece, format, args);
            line += piece;
            if (line.empty() || line.back() != '\n')
                return;
            // Csound ends each such warning with an empty one, which goes with it.
            if (line.find(" omitted") == std::string::npos &&
                line.find_first_not_of(" \t\r\n") != std::string::npos)
                std::fputs(line.c_str(), stderr);
            line.clear();
        });
    std::string omitted = kUnusedModules;
    if (const char* earlier = std::getenv("CS_OMIT_LIBS"); earlier != nullptr && *earlier != '\0')
        omitted = std::string(earlier) + "," + omitted;
    ::setenv("CS_OMIT_LIBS", omitted.c_str(), 1);
}

// After the process's first Csound instance. Opcode libraries (FluidSynth's, STK's, the JACK
// opcodes) link JACK's client library, which Csound unloads with each instance; every load
// of it takes thread keys it never gives back, until the host's run out. Kept loaded, it
// takes them once.
void keepJackLoaded()
{
    (void)::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

std::vector<std::string> Engine::getParameterChannels(const std::vector<nlohmann::json>& widgets)
{
    std::vector<std::string> channels;
    for (const auto& widget : widgets)
    {
        if (!becomesParameter(widget))
            continue;
        const auto channel = widget.find("channel");
        channels.push_back(channel != widget.end() && channel->is_string()
                               ? Parser::removeQuotes(channel->get<std::string>())
                               : std::string());
    }
    return channels;
}

bool Engine::setupCsound(std::vector<nlohmann::json>* built)
{
    outputChannels = processor.NChannelsConnected(iplug::kOutput);
    inputChannels = processor.NChannelsConnected(iplug::kInput);
    if (!startCsound())
        return false;

    widgets = built != nullptr ? std::move(*built) : Parser::parseCsdForWidgets(csdFile);
    buildParameters();
    indexWidgets();
    publishWidgetSnapshot();
    setUp = true;
    return true;
}

bool Engine::startCsound()
{
    destroyCsound();
    compileResult = -1;
    ksmps = 0;
    zeroDbfs = 0.0;
    spin = nullptr;
    spout = nullptr;
    midiInputOpen = false;
    // The host's process is the host's: Csound installs its own signal handlers and exit
    // hooks unless it is initialised without them before its first instance.
    static std::once_flag initialised;
    std::call_once(initialised,
                   []
                   {
                       leaveOutUnusedModules();
                       csoundInitialize(CSOUNDINIT_NO_SIGNAL_HANDLER | CSOUNDINIT_NO_ATEXIT);
                   });
    csound = csoundCreate(nullptr, nullptr);
    static std::once_flag pinned;
    std::call_once(pinned, keepJackLoaded);

    csoundSetHostMIDIIO(csound);
    csoundSetHostAudioIO(csound);
    csoundSetHostData(csound, this);
    addOpcodes();
    csoundCreateMessageBuffer(csound, 0);
    messageBuffer = true;
    csoundSetExternalMidiInOpenCallback(csound, ZorvaneProcessor::OpenMidiInputDevice);
    csoundSetExternalMidiReadCallback(csound, ZorvaneProcessor::ReadMidiData);
    csoundSetExternalMidiOutOpenCallback(csound, ZorvaneProcessor::OpenMidiOutputDevice);
    csoundSetExternalMidiWriteCallback(csound, ZorvaneProcessor::WriteMidiData);

    const std::string options[] = {"-n",
                                   "-d",
                                   "-b0",
                                   "--sample-rate=" + std::to_string(sampleRate),
                                   "--nchnls=" + std::to_string(outputChannels),
                                   "--nchnls_i=" + std::to_string(inputChannels)};
    for (const auto& option : options)
        csoundSetOption(csound, option.c_str());

    if (csdFile.empty())
        csdFile = File::getCsdFileAndPath();
    if (!File::fileExists(csdFile))
        return false;

    const std::string csdText = File::getFileAsString(csdFile);
    if (const auto fault = findUnreadableInclude(csdFile, csdText))
    {
        LogInfo() << "Csound not started, the instance stays silent: " << fault->describe();
        return false;
    }
    const char* argv[] = {"csound", csdFile.c_str()};
    compileResult = csoundCompile(csound, 2, argv);
    if (compileResult == 0)
    {
        // The host's MIDI is the plug-in's to give, whatever MIDI module the CSD asks for.
        if (const auto option = findForeignModuleOption(csdText); !option.text.empty())
        {
            takeBackMidi(csound, ZorvaneProcessor::OpenMidiInputDevice,
                         ZorvaneProcessor::ReadMidiData, ZorvaneProcessor::OpenMidiOutputDevice,
                         ZorvaneProcessor::WriteMidiData);
            LogInfo() << option.text
                      << " in <CsOptions> is overridden: the plug-in hands Csound the host's MIDI";
        }
        if (const auto conflict = findConfigurationConflict(csdText); !conflict.empty())
        {
            LogInfo() << "Csound not started, the instance stays silent: " << conflict;
            compileResult = -1;
            return false;
        }
    }
    csoundStart(csound);
    if (compileResult == 0)
        writeHostTime(hostTimeWritten, true);

    if (compileResult != 0)
    {
        // Csound's messages are pieces of lines (a parser error comes a character at a time):
        // the log gets them as whole lines.
        ConsoleLog lines;
        const auto now = ConsoleLog::Clock::now();
        while (csoundGetMessageCnt(csound) > 0)
        {
            const std::string message = csoundGetFirstMessage(csound);
            lines.add(message, now);
            compileErrors += message;
            csoundPopFirstMessage(csound);
        }
        lines.flush(now + ConsoleLog::partialLineDelay);
        return false;
    }

    // From here on Csound prints on the audio thread too: the console goes through the ring,
    // which neither allocates nor locks, and what the compile printed goes first.
    while (csoundGetMessageCnt(csound) > 0)
    {
        if (const char* message = csoundGetFirstMessage(csound))
            consoleRing.push(message);
        csoundPopFirstMessage(csound);
    }
    csoundDestroyMessageBuffer(csound);
    messageBuffer = false;
    // Some Csound versions clear the host data with the buffer.
    csoundSetHostData(csound, this);
    csoundSetMessageCallback(csound, ConsoleRing::messageCallback);

    ksmps = static_cast<int32_t>(csoundGetKsmps(csound));
    spin = csoundGetSpin(csound);
    spout = csoundGetSpout(csound);
    zeroDbfs = csoundGet0dBFS(csound);
    setReservedChannels();
    // Every instance and every rebuild starts Csound: routine.
    ZORVANE_LOG_DEBUG() << StringFormatter::format("Resetting csound ...\ncsound = <>",
                                                   static_cast<const void*>(csound));
    return true;
}

void Engine::setReservedChannels()
{
    csoundSetStringChannel(csound, "CSD_PATH", File::getCsdPath(csdFile).c_str());
}

void Engine::buildParameters()
{
    for (const auto& described : describeParameters(widgets))
    {
        parameterChannels.emplace_back(Parser::removeQuotes(described.channel),
                                       described.defaultValue);
        csoundSetControlChannel(csound, described.channel.c_str(), described.defaultValue);
        ++parameterCount;
    }
}

std::vector<Engine::DescribedParameter>
Engine::describeParameters(const std::vector<nlohmann::json>& list)
{
    return describeParameters(list, [this](int index) { return processor.GetParam(index); });
}

std::vector<Engine::DescribedParameter>
Engine::describeParameters(const std::vector<nlohmann::json>& list,
                           const std::function<iplug::IParam*(int)>& paramAt)
{
    std::vector<DescribedParameter> described;
    const auto rangeTypes = getRangeWidgetTypes(list);
    bool bypassTaken = false; // a host knows one bypass switch: the first marked widget's
    for (const auto& widget : list)
    {
        if (!becomesParameter(widget))
            continue;
        iplug::IParam* param = paramAt(static_cast<int>(described.size()));
        if (param == nullptr)
            break;
        try
        {
            const auto type = widget.at("type").get<std::string>();
            const auto name = widget.at("channel").get<std::string>();
            const std::string label = parameterUnit(widget);
            int flags = parameterFlags(widget);
            if (flags & iplug::IParam::kFlagBypass)
            {
                if (bypassTaken)
                    flags &= ~iplug::IParam::kFlagBypass;
                bypassTaken = true;
            }
            float defaultValue = 0.0f;
            std::vector<std::string> changes;
            if (std::find(rangeTypes.begin(), rangeTypes.end(), type) != rangeTypes.end())
            {
                const auto range = usableDoubleRange(widget.at("range"), changes);
                if (countsWholeNumbers(range))
                    flags |= iplug::IParam::kFlagStepped;
                defaultValue = range.defaultValue;
                param->InitDouble(name.c_str(), range.defaultValue, range.minimum, range.maximum,
                                  range.increment, label.c_str(), flags, "",
                                  iplug::IParam::ShapePowCurve(range.skew),
                                  iplug::IParam::kUnitCustom);
            }
            else
            {
                const auto range = usableIntRange(widget, changes);
                param->InitInt(name.c_str(), range.defaultValue, range.minimum, range.maximum,
                               label.c_str(), flags, "");
                defaultValue = static_cast<float>(range.defaultValue);
            }
            presentParameter(*param, widget);
            // Csound's channel names end at a NUL: say so rather than drive a shorter name.
            if (name.find('\0') != std::string::npos)
                LogInfo() << "Channel \"" << name.c_str()
                          << "...\" holds a NUL character; Csound uses the name up to it";
            for (const auto& change : changes)
                LogInfo() << "Parameter \"" << name << "\": " << change;
            described.push_back({name, defaultValue});
        }
        catch (const nlohmann::json::exception& error)
        {
            LogInfo() << "JSON error: " << error.what() << "\n"
                      << widget.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return described;
}

bool Engine::restartCsound(double rate)
{
    if (!setUp)
        return false;
    sampleRate = rate;
    midiQueue.clear();
    for (auto& [channel, text] : stringChannels)
    {
        // The orchestra may have changed them.
        std::string now = currentStringChannel(channel);
        if (channel.size() + now.size() <= kMaxStringChannelBytes)
            text = std::move(now);
    }
    const bool started = startCsound();
    if (!started)
        return false;
    for (int32_t i = 0; i < parameterCount; ++i)
    {
        const double value = processor.GetParam(i)->Value();
        auto& entry = parameterChannels[static_cast<size_t>(i)];
        entry.value = static_cast<float>(value);
        csoundSetControlChannel(csound, entry.channel.c_str(), value);
    }
    for (const auto& [channel, text] : stringChannels)
        strings.setNow(csound, channel, text);
    for (const auto& [channel, number] : numberChannels)
        csoundSetControlChannel(csound, channel.c_str(), number);
    return true;
}

} // namespace zorvane
