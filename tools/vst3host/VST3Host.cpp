/*
 * Plays the host's side of VST3 for a plug-in loaded from a shared library. A LoadedModule opens
 * the library and obtains its factory, from which an Instance creates a component and takes it
 * through initialize, activate, process and stop. The streams, parameter queues and event lists
 * carry data across those calls, while ComponentHandler and RunLoopContext keep what the plug-in
 * asks of its host for later inspection or firing. An Instance has to be destroyed before its
 * LoadedModule, whose destructor calls ModuleExit.
 */
#include "VST3Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vst3/VST3Strings.h"

namespace vst3host
{

// Reading past the end is not an error: with 10 bytes and position 8, a request for 4 copies 2,
// reports 2 and still returns kResultOk. Callers detect the end by the count. A negative request
// counts as 0.
v::tresult MemoryStream::read(void* buffer, v::int32 numBytes, v::int32* numBytesRead)
{
    const size_t count =
        std::min(static_cast<size_t>(std::max(numBytes, 0)), bytes.size() - position);
    if (count > 0) // an empty stream has no data to copy from
        std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    if (numBytesRead)
        *numBytesRead = static_cast<v::int32>(count);
    return v::kResultOk;
}

// Overwrites from the current position and grows the buffer only for what sticks out: 4 bytes
// written at position 8 of 10 make it 12 long.
v::tresult MemoryStream::write(void* buffer, v::int32 numBytes, v::int32* numBytesWritten)
{
    const auto* data = static_cast<const uint8_t*>(buffer);
    if (position + numBytes > bytes.size())
        bytes.resize(position + numBytes);
    std::memcpy(bytes.data() + position, data, numBytes);
    position += numBytes;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return v::kResultOk;
}

v::tresult MemoryStream::seek(v::int64 pos, v::int32 mode, v::int64* result)
{
    const v::int64 base = mode == kIBSeekCur   ? static_cast<v::int64>(position)
                          : mode == kIBSeekEnd ? static_cast<v::int64>(bytes.size())
                                               : 0;
    // Clamping keeps position within the data, which read() relies on when it subtracts it from
    // the size. With 10 bytes, -3 from the end gives 7 and +5 from the end gives 10.
    position = static_cast<size_t>(std::clamp<v::int64>(base + pos, 0, bytes.size()));
    if (result)
        *result = static_cast<v::int64>(position);
    return v::kResultOk;
}

v::tresult MemoryStream::tell(v::int64* pos)
{
    *pos = static_cast<v::int64>(position);
    return v::kResultOk;
}

v::tresult ParamValueQueue::getPoint(v::int32 index, v::int32& sampleOffset, v::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return v::kInvalidArgument;
    sampleOffset = points[index].first;
    value = points[index].second;
    return v::kResultOk;
}

// Points stay in the order they are added, neither sorted by offset nor merged, so index is simply
// the last one.
v::tresult ParamValueQueue::addPoint(v::int32 sampleOffset, v::ParamValue value, v::int32& index)
{
    points.emplace_back(sampleOffset, value);
    index = getPointCount() - 1;
    return v::kResultOk;
}

v::IParamValueQueue* ParameterChanges::getParameterData(v::int32 index)
{
    return index >= 0 && index < getParameterCount() ? queues[index].get() : nullptr;
}

// Keeps one queue per parameter: an id already present gets its existing queue and index back. The
// queues are held by pointer, so one handed out earlier stays valid when the list grows; it
// remains owned by this object.
v::IParamValueQueue* ParameterChanges::addParameterData(const v::ParamID& id, v::int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->paramId == id)
        {
            index = static_cast<v::int32>(i);
            return queues[i].get();
        }
    queues.push_back(std::make_unique<ParamValueQueue>(id));
    index = getParameterCount() - 1;
    return queues.back().get();
}

// Two calls with the same id therefore give one queue with two points.
void ParameterChanges::add(v::ParamID id, v::int32 offset, v::ParamValue value)
{
    v::int32 index = 0;
    v::int32 point = 0;
    addParameterData(id, index)->addPoint(offset, value, point);
}

v::tresult EventList::getEvent(v::int32 index, v::Event& e)
{
    if (index < 0 || index >= getEventCount())
        return v::kInvalidArgument;
    e = events[index];
    return v::kResultOk;
}

v::tresult EventList::addEvent(v::Event& e)
{
    events.push_back(e);
    return v::kResultOk;
}

void EventList::addNoteOn(int offset, int channel, int pitch, float velocity)
{
    v::Event e{};
    e.sampleOffset = offset;
    e.type = v::Event::kNoteOnEvent;
    // The trailing values are no tuning, the velocity, no length and -1 for no note id.
    // NoteOffEvent orders its fields differently, so the two lists cannot be swapped.
    e.noteOn = v::NoteOnEvent{
        static_cast<v::int16>(channel), static_cast<v::int16>(pitch), 0.0f, velocity, 0, -1};
    events.push_back(e);
}

void EventList::addNoteOff(int offset, int channel, int pitch, float velocity)
{
    v::Event e{};
    e.sampleOffset = offset;
    e.type = v::Event::kNoteOffEvent;
    e.noteOff = v::NoteOffEvent{static_cast<v::int16>(channel), static_cast<v::int16>(pitch),
                                velocity, -1, 0.0f};
    events.push_back(e);
}

void EventList::addPolyPressure(int offset, int channel, int pitch, float pressure)
{
    v::Event e{};
    e.sampleOffset = offset;
    e.type = v::Event::kPolyPressureEvent;
    e.polyPressure = v::PolyPressureEvent{static_cast<v::int16>(channel),
                                          static_cast<v::int16>(pitch), pressure, -1};
    events.push_back(e);
}

v::tresult ComponentHandler::beginEdit(v::ParamID id)
{
    calls.push_back({"begin", id, 0.0});
    return v::kResultOk;
}

v::tresult ComponentHandler::performEdit(v::ParamID id, v::ParamValue valueNormalized)
{
    calls.push_back({"perform", id, valueNormalized});
    return v::kResultOk;
}

v::tresult ComponentHandler::endEdit(v::ParamID id)
{
    calls.push_back({"end", id, 0.0});
    return v::kResultOk;
}

v::tresult ComponentHandler::restartComponent(v::int32 flags)
{
    // A restart has no parameter, so id is 0 and the flags travel in the value field; a double
    // holds any int32 exactly.
    calls.push_back({"restart", 0, static_cast<double>(flags)});
    return v::kResultOk;
}

// Answers for FUnknown and IRunLoop with the same pointer, adding a reference that the caller must
// release. Any other id gets null and kNoInterface.
v::tresult RunLoopContext::queryInterface(const v::TUID id, void** obj)
{
    if (v::FUnknown::iid.matches(id) || v::Linux::IRunLoop::iid.matches(id))
    {
        *obj = static_cast<v::Linux::IRunLoop*>(this);
        addRef();
        return v::kResultOk;
    }
    *obj = nullptr;
    return v::kNoInterface;
}

// The interval is only recorded; nothing here measures time, and handlers run when fireTimers() is
// called.
v::tresult RunLoopContext::registerTimer(v::Linux::ITimerHandler* handler,
                                         v::Linux::TimerInterval milliseconds)
{
    timers.emplace_back(handler, milliseconds);
    return v::kResultOk;
}

v::tresult RunLoopContext::unregisterTimer(v::Linux::ITimerHandler* handler)
{
    std::erase_if(timers, [&](const auto& t) { return t.first == handler; });
    return v::kResultOk;
}

void RunLoopContext::fireTimers()
{
    // A handler may register or unregister timers from onTimer(), which would invalidate iteration
    // over the list itself. Looping over a copy avoids that, and a timer added meanwhile waits for
    // the next call.
    const auto current = timers;
    for (const auto& t : current)
        t.first->onTimer();
}

// Each step depends on the one before, and the first that fails leaves its reason in loadError and
// ends the loading. The handle is kept even then, for the destructor to close.
LoadedModule::LoadedModule(const std::string& path)
{
    // Kept mapped after dlclose, so leak reports can still name the module's code.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
    {
        loadError = dlerror();
        return;
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = v::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    // ModuleExit is looked up now, although only the destructor calls it, so that a module without
    // it is refused at load time.
    if (!entry || !getFactory || !dlsym(handle, "ModuleExit"))
    {
        loadError = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return;
    }
    if (!entry(handle))
    {
        loadError = "ModuleEntry failed";
        return;
    }
    factory = getFactory();
    if (!factory)
    {
        loadError = "GetPluginFactory returned no factory";
        return;
    }
    // The newer factory interface is optional: without it factory3 stays unset and loading still
    // succeeds. A successful query adds a reference of its own, released separately.
    void* f3 = nullptr;
    if (factory->queryInterface(v::IPluginFactory3::iid.bytes, &f3) == v::kResultOk)
        factory3 = static_cast<v::IPluginFactory3*>(f3);
}

LoadedModule::~LoadedModule()
{
    // Both factory references go before ModuleExit, since releasing them runs code in the module
    // that needs its state intact.
    if (factory3)
        factory3->release();
    if (factory)
        factory->release();
    if (handle)
    {
        using ExitFn = bool (*)();
        if (auto exitFn = reinterpret_cast<ExitFn>(dlsym(handle, "ModuleExit")))
            exitFn();
        dlclose(handle);
    }
}

void* LoadedModule::symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

// On failure createResult keeps the factory's answer and the interfaces stay unset. The processor
// and controller are asked of the component itself, so a controller is found only when the same
// object implements it. Each successful query holds its own reference.
Instance::Instance(v::IPluginFactory* factory, const char* cid)
{
    void* obj = nullptr;
    createResult = factory->createInstance(cid, v::IComponent::iid.bytes, &obj);
    if (createResult != v::kResultOk || !obj)
        return;
    component = static_cast<v::IComponent*>(obj);
    void* p = nullptr;
    if (component->queryInterface(v::IAudioProcessor::iid.bytes, &p) == v::kResultOk)
        processor = static_cast<v::IAudioProcessor*>(p);
    if (component->queryInterface(v::IEditController::iid.bytes, &p) == v::kResultOk)
        controller = static_cast<v::IEditController*>(p);
}

Instance::~Instance()
{
    // The component has to be terminated while its interfaces are still held, so this comes before
    // the releases.
    stop();
    if (controller)
        controller->release();
    if (processor)
        processor->release();
    if (component)
        component->release();
}

bool Instance::start(v::FUnknown* context, double sampleRate, int maxBlock, v::int32 sampleSize)
{
    return initialize(context) && activate(sampleRate, maxBlock, sampleSize);
}

bool Instance::initialize(v::FUnknown* context)
{
    if (component->initialize(context) != v::kResultOk)
        return false;
    // Set here rather than in activate(), so that stop() also terminates an instance that was
    // initialized but whose activation was refused.
    started = true;
    return true;
}

bool Instance::activate(double sampleRate, int maxBlock, v::int32 sampleSize)
{
    v::ProcessSetup setup{v::kRealtime, sampleSize, maxBlock, sampleRate};
    // The order matters: VST3 wants the setup made while the component is inactive, and processing
    // switched on only once it is active. The first refusal skips the remaining steps.
    return processor->setupProcessing(setup) == v::kResultOk &&
           component->setActive(1) == v::kResultOk && processor->setProcessing(1) == v::kResultOk;
}

// Undoes activate() and initialize() in reverse order. Clearing started makes a second call do
// nothing, as when the destructor follows an explicit stop().
void Instance::stop()
{
    if (!started)
        return;
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    started = false;
}

// Wraps the caller's channels, without copying samples, as at most one bus each way. Every channel
// needs room for numSamples, and Sample must match the sample size given to activate(). No inputs
// and two outputs, for example, give numInputs 0 with null inputs, and one output bus of 2
// channels.
template <class Sample>
v::tresult Instance::process(std::vector<std::vector<Sample>>& inputs,
                             std::vector<std::vector<Sample>>& outputs, int numSamples,
                             v::IParameterChanges* changes, v::IEventList* eventsIn,
                             v::IEventList* eventsOut, v::ProcessContext* context)
{
    std::vector<Sample*> in;
    std::vector<Sample*> out;
    for (auto& channel : inputs)
        in.push_back(channel.data());
    for (auto& channel : outputs)
        out.push_back(channel.data());
    v::AudioBusBuffers inBus{};
    v::AudioBusBuffers outBus{};
    inBus.numChannels = static_cast<v::int32>(in.size());
    outBus.numChannels = static_cast<v::int32>(out.size());
    if constexpr (std::is_same_v<Sample, double>)
    {
        inBus.channelBuffers64 = in.data();
        outBus.channelBuffers64 = out.data();
    }
    else
    {
        inBus.channelBuffers32 = in.data();
        outBus.channelBuffers32 = out.data();
    }
    v::ProcessData data{};
    data.processMode = v::kRealtime;
    data.symbolicSampleSize = std::is_same_v<Sample, double> ? v::kSample64 : v::kSample32;
    data.numSamples = numSamples;
    data.numInputs = inputs.empty() ? 0 : 1;
    data.numOutputs = outputs.empty() ? 0 : 1;
    data.inputs = inputs.empty() ? nullptr : &inBus;
    data.outputs = outputs.empty() ? nullptr : &outBus;
    data.inputParameterChanges = changes;
    data.inputEvents = eventsIn;
    data.outputEvents = eventsOut;
    data.processContext = context;
    return processor->process(data);
}

// The template's body is in this source file, so other files can link only against the versions
// instantiated here.
template v::tresult Instance::process<float>(std::vector<std::vector<float>>&,
                                             std::vector<std::vector<float>>&, int,
                                             v::IParameterChanges*, v::IEventList*, v::IEventList*,
                                             v::ProcessContext*);
template v::tresult Instance::process<double>(std::vector<std::vector<double>>&,
                                              std::vector<std::vector<double>>&, int,
                                              v::IParameterChanges*, v::IEventList*, v::IEventList*,
                                              v::ProcessContext*);

std::vector<uint8_t> Instance::saveState()
{
    MemoryStream stream;
    component->getState(&stream);
    return stream.bytes;
}

v::tresult Instance::loadState(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream(bytes);
    return component->setState(&stream);
}

std::string utf8(const v::char16* text)
{
    return v::toUtf8(text);
}

// Reads exactly 16 raw bytes, which may include zeros, and gives 32 digits.
std::string hexId(const char* cid)
{
    std::string hex;
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        // Without the cast a byte such as 0x9C could be sign-extended and print as FFFFFF9C, cut
        // to FF by the buffer, which has room for two digits and the terminator.
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned char>(cid[i]));
        hex += digits;
    }
    return hex;
}

} // namespace vst3host
