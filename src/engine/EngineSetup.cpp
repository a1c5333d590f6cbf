// Creating, configuring and starting the Csound instance, and turning the automatable widgets
// into host parameters.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "CsoundBuild.h"
#include "ParameterPresentation.h"
#include "ParameterRanges.h"
#include "ParameterSetup.h"
#include "ParsedProduct.h"
#include "Zorvane.h"
#include "ZorvaneConsoleLog.h"
#include "ZorvaneCsoundCompat.h"
#include "ZorvaneLog.h"
#include "ZorvaneParser.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "utils/CsoundIncludes.h"

namespace zorvane
{

namespace
{

// The type test comes first because get<double>() throws on a value that is not a number;
// comparing as a double lets integer and floating forms of 1 pass alike.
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
    // A widget without a channelType counts as numeric. One that is present must be exactly the
    // string "number"; any other value, including a non-string, rules the widget out.
    const auto channelType = widget.find("channelType");
    return channelType == widget.end() ||
           (channelType->is_string() && channelType->get_ref<const std::string&>() == "number");
}

} // namespace

// Gives one entry per widget that becomesParameter accepts, in list order. A missing or non-string
// channel yields an empty string instead of being dropped, so entry i still stands for the i-th
// accepted widget.
template <class Widgets>
std::vector<std::string> Engine::getParameterChannels(const Widgets& widgets)
{
    std::vector<std::string> channels;
    for (const nlohmann::json& widget : widgets)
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

bool Engine::setupCsound(std::shared_ptr<const ParsedProduct> built, Start start)
{
    // Both counts must be read before beginCsound, which passes them on through buildSettings.
    outputChannels = processor.NChannelsConnected(iplug::kOutput);
    inputChannels = processor.NChannelsConnected(iplug::kInput);
    // Csound compiles on a thread of its own while the host parameters are described here;
    // they are, whether or not it starts.
    std::unique_ptr<CsoundBuilder> builder; // it can neither be moved nor copied
    if (start == Start::now)
        builder.reset(new CsoundBuilder(beginCsound()));
    // With Start::now, beginCsound has already filled in an empty csdFile, so the parse and the
    // build use the same path.
    const auto parsed = built != nullptr ? std::move(built) : parseProduct(csdFile);
    const std::vector<DescribedParameter> described = describeParameters(*parsed);
    // A failure leaves before the widgets, the parameter list and setUp are touched, so setUp
    // stays as it was and restartCsound goes on refusing if no setup has succeeded yet.
    if (builder && !finishCsound(*builder))
        return false;

    widgets = instanceWidgets(parsed);
    channelIndex = parsed->index;
    for (const auto& parameter : described)
    {
        parameterChannels.emplace_back(Parser::removeQuotes(parameter.channel),
                                       parameter.defaultValue);
        // Without Start::now there may be no instance yet; giveValues then writes these channels
        // once restartCsound has started one.
        if (csound != nullptr)
            csoundSetControlChannel(csound, parameter.channel.c_str(), parameter.defaultValue);
        // Rises with each entry of parameterChannels: giveValues uses the count as the bound for
        // indexing that list.
        ++parameterCount;
    }
    publishWidgetSnapshot();
    setUp = true;
    return true;
}

// Builds and adopts an instance with nothing done in between, so the caller waits for the whole
// compilation, up to the compile limit. Widgets and host parameters are left alone.
bool Engine::startCsound()
{
    CsoundBuilder builder = beginCsound();
    return finishCsound(builder);
}

// The previous instance is destroyed before the new build begins, so anything worth keeping from
// it must be read earlier, as restartCsound does. The path has to be settled before buildSettings
// reads csdFile.
CsoundBuilder Engine::beginCsound()
{
    destroyCsound();
    if (csdFile.empty())
        csdFile = File::getCsdFileAndPath();
    return CsoundBuilder(buildSettings());
}

// Waits for the builder up to the compile limit. On a timeout an empty run is adopted instead, so
// the engine's fields are replaced and do not keep values of an earlier instance. adopt
// dereferences the run's link without a test, so even an empty run has to carry one.
bool Engine::finishCsound(CsoundBuilder& builder)
{
    std::optional<CsoundRun> run = builder.take(compileLimit());
    if (!run)
    {
        LogInfo() << "Csound did not finish compiling and starting " << csdFile << " within "
                  << compileLimitText()
                  << " (a header that never ends?): the instance stays silent";
        run = CsoundRun::empty();
    }
    return adopt(std::move(*run));
}

// Takes over a finished run, failed or not: the fields are set in both cases, and only a
// compileResult of 0 goes on to the startup messages, the queued opcode requests and the host time
// channels.
bool Engine::adopt(CsoundRun&& run)
{
    // The run is left with a null pointer, so that the instance has one holder, the engine.
    csound = std::exchange(run.csound, nullptr);
    csoundLink = std::move(run.link);
    messageBuffer = run.messageBuffer;
    compileResult = run.compileResult;
    ksmps = run.ksmps;
    zeroDbfs = run.zeroDbfs;
    spin = run.spin;
    spout = run.spout;
    // Added up over successive runs, whereas the fields around it are replaced.
    compileErrors += run.compileErrors;
    midiInputOpen = csoundLink->midiInputOpen.load();
    // Stored with release order after the fields above, so a thread that loads the pointer with
    // acquire order also sees them filled in.
    csoundLink->engine.store(this, std::memory_order_release);
    if (compileResult != 0)
        return false;
    for (const auto& message : run.startMessages)
        consoleRing.push(message);
    // No audio call is inside Csound (the host is not processing, or the reload gate is
    // closed): the queue's producer may be this thread for now.
    for (auto& request : csoundLink->startupRequests)
        opcodeQueue.enqueue(std::move(request));
    csoundLink->startupRequests.clear();
    // release empties hostTimeChannels, so they are looked up again for each new instance before
    // the time is written.
    findHostTimeChannels();
    writeHostTime(hostTimeWritten, true);
    // Every instance and every rebuild starts Csound: routine.
    ZORVANE_LOG_DEBUG() << StringFormatter::format("Resetting csound ...\ncsound = <>",
                                                   static_cast<const void*>(csound));
    return true;
}

// Copies the parse's shared setup when there is one and the processor has enough parameters for
// it; otherwise describes the widgets afresh. With a setup of 12 and a processor of 8, the copy
// would run past the end, so the full description runs and stops when the parameters do.
std::vector<Engine::DescribedParameter> Engine::describeParameters(const ParsedProduct& parsed)
{
    if (const auto setup = findParameterSetup(parsed);
        setup != nullptr && processor.NParams() >= static_cast<int>(setup->parameters.size()))
    {
        for (size_t i = 0; i < setup->parameters.size(); ++i)
            processor.GetParam(static_cast<int>(i))->InitFrom(*setup->parameters[i]);
        return setup->described;
    }
    // A description that wrote a log record is not shared: the next instance then describes the
    // widgets itself and writes its own records. The count is per thread, so other instances'
    // logging does not disturb the comparison.
    const uint64_t recordsBefore = recordsWrittenOnThisThread();
    auto described = describeParameters(parsed.widgets);
    if (recordsWrittenOnThisThread() == recordsBefore)
        leaveParameterSetup(parsed, described,
                            [this](int index) -> const iplug::IParam*
                            { return processor.GetParam(index); });
    return described;
}

template <class Widgets>
std::vector<Engine::DescribedParameter> Engine::describeParameters(const Widgets& list)
{
    return describeParameters(list, [this](int index) { return processor.GetParam(index); });
}

// Initialises one host parameter per accepted widget and returns channel and default for each. The
// size of the result doubles as the next parameter index, so a widget that fails uses none up: if
// the second of three accepted widgets throws, the first gets index 0 and the third gets index 1.
template <class Widgets>
std::vector<Engine::DescribedParameter>
Engine::describeParameters(const Widgets& list, const std::function<iplug::IParam*(int)>& paramAt)
{
    std::vector<DescribedParameter> described;
    // Looked up for every parameter: each type once, however many widgets share it, and
    // gathered at the first (a list without parameters is not read twice).
    std::optional<std::unordered_set<std::string>> rangeTypes;
    bool bypassTaken = false; // a host knows one bypass switch: the first marked widget's
    for (const nlohmann::json& widget : list)
    {
        if (!becomesParameter(widget))
            continue;
        iplug::IParam* param = paramAt(static_cast<int>(described.size()));
        // The processor has no parameter left; the remaining widgets are left out.
        if (param == nullptr)
            break;
        // A missing key or a wrong JSON type throws, which costs this widget alone: it is logged
        // and the loop goes on with the next.
        try
        {
            const auto type = widget.at("type").get<std::string>();
            const auto name = widget.at("channel").get<std::string>();
            const std::string label = parameterUnit(widget);
            int flags = parameterFlags(widget);
            if (flags & iplug::IParam::kFlagBypass)
            {
                // Later marked widgets still become parameters, just without the bypass flag.
                if (bypassTaken)
                    flags &= ~iplug::IParam::kFlagBypass;
                bypassTaken = true;
            }
            float defaultValue = 0.0f;
            std::vector<std::string> changes;
            if (!rangeTypes)
            {
                const auto listed = getRangeWidgetTypes(list);
                rangeTypes.emplace(listed.begin(), listed.end());
            }
            // Types listed by getRangeWidgetTypes become floating-point parameters with a skewed
            // curve; the others become integer ones. Only the first branch demands a "range"
            // member, and at() throws when it is absent.
            if (rangeTypes->count(type) != 0)
            {
                const auto range = usableDoubleRange(widget.at("range"), changes);
                // The flag has to be added before InitDouble, which takes the flags by value.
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
            // Added last, so an entry exists only when all steps above succeeded. This also moves
            // the index on to the next parameter.
            described.push_back({name, defaultValue});
        }
        catch (const nlohmann::json::exception& error)
        {
            // Invalid UTF-8 in the widget is replaced in the dump; the default handler would throw
            // again, out of this catch block.
            LogInfo() << "JSON error: " << error.what() << "\n"
                      << widget.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return described;
}

// Rebuilds the instance at a new sample rate. The order matters: the rate is stored before
// buildSettings reads it, the orchestra's strings are fetched before startCsound destroys the old
// instance, and the values go in once the new one runs. Before a successful setup it does nothing,
// not even store the rate.
bool Engine::restartCsound(double rate)
{
    if (!setUp)
        return false;
    sampleRate = rate;
    midiQueue.clear();
    keepOrchestraStrings();
    const bool started = startCsound();
    if (started)
        giveValues();
    return started;
}

void Engine::keepOrchestraStrings()
{
    for (auto& [channel, text] : stringChannels)
    {
        // The orchestra may have changed them.
        std::string now = currentStringChannel(channel);
        // A text over the limit is not taken; the one last stored stays and is what the new
        // instance gets.
        if (channel.size() + now.size() <= kMaxStringChannelBytes)
            text = std::move(now);
    }
}

// Brings a fresh instance to the current state. Parameters take the host's present value, not the
// default: one with default 0.5 that now stands at 0.8 gives 0.8. Strings are set directly through
// setNow, so no audio call may be inside Csound. setWidgetNumber keeps parameter channels out of
// numberChannels, so the last loop does not override the host.
void Engine::giveValues()
{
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
}

// Hands the instance and its link to the caller and puts the engine back to having none. Without
// an instance the returned run is a default one.
CsoundRun Engine::release()
{
    CsoundRun run;
    if (csound == nullptr)
        return run;
    if (csoundLink)
    {
        // Written before the engine pointer, whose release store makes this value visible to a
        // thread that acquires the null.
        csoundLink->keepsRequests.store(false, std::memory_order_relaxed);
        csoundLink->engine.store(nullptr, std::memory_order_release);
    }
    tables.clear();
    // The slots hold pointers into this instance's channels and must be gone before another
    // instance is used.
    strings.clear();
    run.csound = csound;
    run.link = std::move(csoundLink);
    run.messageBuffer = messageBuffer;
    run.compileResult = compileResult;
    run.ksmps = ksmps;
    run.zeroDbfs = zeroDbfs;
    run.spin = spin;
    run.spout = spout;
    csound = nullptr;
    hostTimeChannels = {};
    messageBuffer = false;
    // Any value but 0 counts as not compiled, as in adopt.
    compileResult = -1;
    ksmps = 0;
    zeroDbfs = 0.0;
    spin = nullptr;
    spout = nullptr;
    midiInputOpen = false;
    return run;
}

CsoundBuildSettings Engine::buildSettings() const
{
    // Filled by position: output channels come before input channels.
    return {csdFile, sampleRate, outputChannels, inputChannels};
}

// The engine's own list, and the tools' lists parsed without an engine.
template std::vector<std::string> Engine::getParameterChannels(const WidgetList&);
// The template bodies live in this source file, so other files can link only against the list
// types instantiated here; a new list type needs its own line.
template std::vector<std::string> Engine::getParameterChannels(const std::vector<nlohmann::json>&);
template std::vector<Engine::DescribedParameter> Engine::describeParameters(const WidgetList&);
template std::vector<Engine::DescribedParameter>
Engine::describeParameters(const std::vector<nlohmann::json>&);
template std::vector<Engine::DescribedParameter>
Engine::describeParameters(const WidgetList&, const std::function<iplug::IParam*(int)>&);
template std::vector<Engine::DescribedParameter>
Engine::describeParameters(const std::vector<nlohmann::json>&,
                           const std::function<iplug::IParam*(int)>&);

} // namespace zorvane
