/*
 * Loads a VST 3 module, creates its first audio effect class and runs that instance block by block
 * in the role of a host. The constructor does the whole setup in a fixed order: load, choose a
 * class, create, initialize, activate the buses, choose the sample size, start processing. A
 * failing step there throws with a reason. Afterwards process() carries audio, going through the
 * float buffers when the plug-in does not take doubles, while the parameter calls turn titles and
 * plain values into IDs and normalised values through the edit controller. The destructor takes
 * the instance down before the module that holds its code.
 */
#include "HostedProduct.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace zorvane_tool
{

namespace v = vst3host::v;

namespace
{
// Channel count of bus 0 in one direction. A missing bus and a refused query both give 0, which
// later leaves the float buffers for that direction without channels.
int mainBusChannels(v::IComponent& component, v::BusDirection direction)
{
    if (component.getBusCount(v::kAudio, direction) < 1)
        return 0;
    v::BusInfo info{};
    if (component.getBusInfo(v::kAudio, direction, 0, info) != v::kResultOk)
        return 0;
    return info.channelCount;
}

// A stream's default format keeps six significant digits and drops trailing zeros: 0.5 gives
// "0.5", where std::to_string would give "0.500000".
std::string formatNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// UTF-8 as the UTF-16 VST 3 takes; a byte that starts no character stands for itself.
std::u16string utf16(const std::string& text)
{
    std::u16string result;
    for (size_t i = 0; i < text.size();)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte tells the sequence length: 0xC3 starts two bytes, 0xE2 three. A
        // continuation byte (0x80 to 0xBF) in this place gets length 1 and so stands for itself.
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // The shift leaves the payload bits of the lead byte: for length 2 the mask is 0x1F. The
        // bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        bool whole = i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // A sequence cut off by the end of the text or broken by a wrong byte yields its first
        // byte alone. Advancing by one has the bytes after it examined afresh, so a valid
        // character among them is not lost.
        if (!whole)
        {
            c = byte;
            i += 1;
        }
        else
            i += length;
        // Above 0xFFFF UTF-16 needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits give 0xD83D and lower ten bits 0xDE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (c >> 10));
            result += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
            result += static_cast<char16_t>(c);
    }
    result += u'\0';
    return result;
}
} // namespace

// When a step throws, the destructor does not run. The members then go in reverse order of
// declaration, so instance still goes before handler, runLoop and module; keep that order in the
// class.
HostedProduct::HostedProduct(const std::string& modulePath, double sampleRate, int maxBlock,
                             v::FUnknown* hostContext)
{
    module = std::make_unique<vst3host::LoadedModule>(modulePath);
    if (!module->ok())
        throw std::runtime_error("cannot load " + modulePath + ": " + module->error());

    v::PClassInfo info{};
    bool found = false;
    // Ends at the first match, so info still describes that class afterwards. A class whose info
    // cannot be read is passed over.
    for (v::int32 i = 0; i < module->factory->countClasses() && !found; ++i)
        found = module->factory->getClassInfo(i, &info) == v::kResultOk &&
                std::string(info.category) == v::kVstAudioEffectClass;
    if (!found)
        throw std::runtime_error(modulePath + " offers no audio effect class");
    className = info.name;

    instance = std::make_unique<vst3host::Instance>(module->factory, info.cid);
    if (!instance->ok())
        throw std::runtime_error("the module refused to create " + className);
    // With a context from the caller, runLoop is not what the plug-in is initialized with, though
    // idle() still fires the timers of runLoop.
    if (!instance->initialize(hostContext ? hostContext : &runLoop))
        throw std::runtime_error(className + " failed to initialize");
    instance->controller->setComponentHandler(&handler);
    // queryInterface hands out a counted reference, which the destructor gives back. Without the
    // interface midiMapping stays null and midiControllerParameter() finds nothing.
    void* mapping = nullptr;
    if (instance->controller->queryInterface(v::IMidiMapping::iid.bytes, &mapping) == v::kResultOk)
        midiMapping = static_cast<v::IMidiMapping*>(mapping);

    inputs = mainBusChannels(*instance->component, v::kInput);
    outputs = mainBusChannels(*instance->component, v::kOutput);
    // Bus activation belongs before the instance is set active, so this loop has to stay ahead of
    // instance->activate(). Buses after the first in each direction are not activated.
    for (const auto direction : {v::kInput, v::kOutput})
    {
        if (instance->component->getBusCount(v::kAudio, direction) > 0)
            instance->component->activateBus(v::kAudio, direction, 0, 1);
        if (instance->component->getBusCount(v::kEvent, direction) > 0)
            instance->component->activateBus(v::kEvent, direction, 0, 1);
    }
    // Decides both the sample size asked for below and the path process() takes; the two must
    // agree.
    doublePrecision = instance->processor->canProcessSampleSize(v::kSample64) == v::kResultTrue;
    if (!instance->activate(sampleRate, maxBlock, doublePrecision ? v::kSample64 : v::kSample32))
        throw std::runtime_error(className + " refused to process at " + formatNumber(sampleRate) +
                                 " Hz in blocks of " + std::to_string(maxBlock));
    if (!doublePrecision)
    {
        // Each channel gets room for maxBlock samples. process() does not resize them, so on the
        // float path nFrames must not exceed maxBlock.
        floatIn.assign(static_cast<size_t>(inputs),
                       std::vector<float>(static_cast<size_t>(maxBlock)));
        floatOut.assign(static_cast<size_t>(outputs),
                        std::vector<float>(static_cast<size_t>(maxBlock)));
    }
}

HostedProduct::~HostedProduct()
{
    // The mapping is implemented in the module's code, so its reference has to go while the module
    // is still loaded.
    if (midiMapping)
        midiMapping->release();
    // Csound prints its end-of-performance statistics straight to standard error when an
    // instance goes; they say nothing about the render and would bury its report.
    std::fflush(stderr);
    // The descriptor itself is redirected, since code in the module may write to it without this
    // program's streams. It belongs to the whole process, so other threads' error output is lost
    // too until it is restored. If either descriptor cannot be had, the teardown goes on without
    // redirection.
    const int savedError = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (savedError >= 0 && nowhere >= 0)
        dup2(nowhere, STDERR_FILENO);
    instance.reset(); // before the module that holds its code
    module.reset();
    // Sends text still buffered from the teardown to /dev/null before the real standard error is
    // back.
    std::fflush(stderr);
    if (savedError >= 0 && nowhere >= 0)
        dup2(savedError, STDERR_FILENO);
    if (savedError >= 0)
        close(savedError);
    if (nowhere >= 0)
        close(nowhere);
}

// Searches by index and returns the first match, so of two visible parameters with the same short
// title the later one cannot be reached. Hidden parameters are neither matched nor listed in the
// error, and those whose info cannot be read are skipped.
v::ParameterInfo HostedProduct::parameterInfo(const std::string& title) const
{
    v::IEditController& controller = *instance->controller;
    std::string titles;
    for (v::int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        v::ParameterInfo info{};
        if (controller.getParameterInfo(i, info) != v::kResultOk)
            continue;
        // The short title is the widget's channel; the title may be the widget's caption.
        const std::string name = vst3host::utf8(info.shortTitle);
        if (info.flags & v::ParameterInfo::kIsHidden)
            continue;
        if (name == title)
            return info;
        titles += (titles.empty() ? "" : ", ") + name;
    }
    throw std::runtime_error(className + " has no parameter " + title +
                             (titles.empty() ? " (it has none)" : " (it has " + titles + ")"));
}

HostedProduct::ParameterValue HostedProduct::parameterValue(const std::string& title,
                                                            const std::string& value) const
{
    // A text that is a finite number to its last character goes to the plain-value overload: "440"
    // and "1e3" do, "12 Hz" does not. "inf" and "nan" parse but are not finite, so they are
    // offered to the plug-in as texts. A list item whose name is a number is therefore taken as a
    // plain value.
    char* end = nullptr;
    const double plain = std::strtod(value.c_str(), &end);
    if (!value.empty() && end == value.c_str() + value.size() && std::isfinite(plain))
        return parameterValue(title, plain);
    const v::ParameterInfo info = parameterInfo(title);
    v::IEditController& controller = *instance->controller;
    std::u16string text = utf16(value);
    v::ParamValue normalized = 0.0;
    if (controller.getParamValueByString(info.id, text.data(), normalized) == v::kResultOk)
        return {info.id, std::clamp(normalized, 0.0, 1.0)};
    // What it takes instead: a list's items, else its range.
    std::string items;
    // A step count of 3 means four items, at 0, 1/3, 2/3 and 1, hence the <=. A count of 0 skips
    // the loop and with it the division, and the limit of 1000 keeps a finely stepped parameter
    // from flooding the message.
    for (v::int32 step = 0; info.stepCount > 0 && step <= info.stepCount && step < 1000; ++step)
    {
        v::String128 name{};
        if (controller.getParamStringByValue(info.id, static_cast<double>(step) / info.stepCount,
                                             name) == v::kResultOk)
            items += (items.empty() ? "" : ", ") + vst3host::utf8(name);
    }
    throw std::runtime_error(
        title + " takes " + (items.empty() ? "" : items + " or ") + "values from " +
        formatNumber(controller.normalizedParamToPlain(info.id, 0.0)) + " to " +
        formatNumber(controller.normalizedParamToPlain(info.id, 1.0)) + ", not " + value);
}

HostedProduct::ParameterValue HostedProduct::parameterValue(const std::string& title,
                                                            double plain) const
{
    v::IEditController& controller = *instance->controller;
    const v::ParameterInfo info = parameterInfo(title);
    // The range is found by converting both normalised ends. A plug-in may map 0 to the larger
    // value, which is why the test below uses the minimum and maximum of the two.
    const double low = controller.normalizedParamToPlain(info.id, 0.0);
    const double high = controller.normalizedParamToPlain(info.id, 1.0);
    // Lets rounding at the ends pass: for a range of 0 to 20000 the tolerance is 0.00002, so
    // 20000.00001 is accepted and the clamp brings the result back to 1.
    const double tolerance = 1e-9 * std::max(1.0, std::abs(high - low));
    if (!std::isfinite(plain) || plain < std::min(low, high) - tolerance ||
        plain > std::max(low, high) + tolerance)
        throw std::runtime_error(title + " takes values from " + formatNumber(low) + " to " +
                                 formatNumber(high) + ", not " + formatNumber(plain));
    return {info.id, std::clamp(controller.plainParamToNormalized(info.id, plain), 0.0, 1.0)};
}

std::optional<v::ParamID> HostedProduct::midiControllerParameter(int channel, int controller) const
{
    // Asks about event bus 0. A plug-in without the mapping interface and one that leaves this
    // controller unassigned both give an empty result.
    v::ParamID id = 0;
    if (midiMapping && midiMapping->getMidiControllerAssignment(
                           0, static_cast<v::int16>(channel),
                           static_cast<v::CtrlNumber>(controller), id) == v::kResultTrue)
        return id;
    return std::nullopt;
}

void HostedProduct::process(std::vector<std::vector<double>>& in,
                            std::vector<std::vector<double>>& out, int nFrames,
                            vst3host::ParameterChanges* changes, vst3host::EventList* events,
                            vst3host::v::ProcessContext* context)
{
    // Cleared first, so that after a call the list holds the events of that block alone.
    eventsOut.events.clear();
    v::tresult result = v::kResultOk;
    if (doublePrecision)
        result = instance->process(in, out, nFrames, changes, events, &eventsOut, context);
    else
    {
        // The float path copies by the channel counts found in the constructor, so in and out need
        // at least that many channels of nFrames samples each.
        const size_t n = static_cast<size_t>(nFrames);
        for (size_t c = 0; c < floatIn.size(); ++c)
            for (size_t i = 0; i < n; ++i)
                floatIn[c][i] = static_cast<float>(in[c][i]);
        result =
            instance->process(floatIn, floatOut, nFrames, changes, events, &eventsOut, context);
        for (size_t c = 0; c < floatOut.size(); ++c)
            for (size_t i = 0; i < n; ++i)
                out[c][i] = floatOut[c][i];
    }
    // Checked after the copy back, so on the float path out has been overwritten even when this
    // throws.
    if (result != v::kResultOk)
        throw std::runtime_error(className + " failed to process a block");
}

void HostedProduct::idle()
{
    runLoop.fireTimers();
}

} // namespace zorvane_tool
