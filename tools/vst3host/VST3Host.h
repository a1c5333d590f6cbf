#pragma once
// The host side of VST 3, for tests and the offline renderer: loads a module as a Linux host
// does (dlopen, ModuleEntry, GetPluginFactory), creates and drives an instance, and offers the
// host objects a plug-in talks to (stream, parameter changes, event lists, component handler,
// run loop).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vst3/VST3AudioProcessor.h"
#include "vst3/VST3Component.h"
#include "vst3/VST3EditController.h"
#include "vst3/VST3Events.h"
#include "vst3/VST3ParameterChanges.h"
#include "vst3/VST3PlugView.h"
#include "vst3/VST3PluginBase.h"
#include "vst3/VST3Stream.h"

namespace vst3host
{

namespace v = iplug::vst3;

// Host objects live on the host's stack: reference counts are kept but never delete.
template <class Interface> class HostObject : public Interface
{
public:
    v::tresult queryInterface(const v::TUID id, void** obj) override
    {
        if (v::FUnknown::iid.matches(id) || Interface::iid.matches(id))
        {
            *obj = static_cast<Interface*>(this);
            addRef();
            return v::kResultOk;
        }
        *obj = nullptr;
        return v::kNoInterface;
    }
    v::uint32 addRef() override { return ++refs; }
    v::uint32 release() override { return --refs; }
    int refs = 0;

protected:
    ~HostObject() = default;
};

class MemoryStream final : public HostObject<v::IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> content) : bytes(std::move(content)) {}
    v::tresult read(void* buffer, v::int32 numBytes, v::int32* numBytesRead) override;
    v::tresult write(void* buffer, v::int32 numBytes, v::int32* numBytesWritten) override;
    v::tresult seek(v::int64 pos, v::int32 mode, v::int64* result) override;
    v::tresult tell(v::int64* pos) override;
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

class ParamValueQueue final : public HostObject<v::IParamValueQueue>
{
public:
    explicit ParamValueQueue(v::ParamID id) : paramId(id) {}
    v::ParamID getParameterId() override { return paramId; }
    v::int32 getPointCount() override { return static_cast<v::int32>(points.size()); }
    v::tresult getPoint(v::int32 index, v::int32& sampleOffset, v::ParamValue& value) override;
    v::tresult addPoint(v::int32 sampleOffset, v::ParamValue value, v::int32& index) override;
    v::ParamID paramId;
    std::vector<std::pair<v::int32, v::ParamValue>> points;
};

class ParameterChanges final : public HostObject<v::IParameterChanges>
{
public:
    v::int32 getParameterCount() override { return static_cast<v::int32>(queues.size()); }
    v::IParamValueQueue* getParameterData(v::int32 index) override;
    v::IParamValueQueue* addParameterData(const v::ParamID& id, v::int32& index) override;
    // Adds a point to the queue of id (made on first use).
    void add(v::ParamID id, v::int32 offset, v::ParamValue value);
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

class EventList final : public HostObject<v::IEventList>
{
public:
    v::int32 getEventCount() override { return static_cast<v::int32>(events.size()); }
    v::tresult getEvent(v::int32 index, v::Event& e) override;
    v::tresult addEvent(v::Event& e) override;
    void addNoteOn(int offset, int channel, int pitch, float velocity);
    void addNoteOff(int offset, int channel, int pitch, float velocity);
    void addPolyPressure(int offset, int channel, int pitch, float pressure);
    std::vector<v::Event> events;
};

class ComponentHandler final : public HostObject<v::IComponentHandler>
{
public:
    struct Call
    {
        std::string what; // "begin", "perform", "end", "restart"
        v::ParamID id;
        double value;
        bool operator==(const Call&) const = default;
    };
    v::tresult beginEdit(v::ParamID id) override;
    v::tresult performEdit(v::ParamID id, v::ParamValue valueNormalized) override;
    v::tresult endEdit(v::ParamID id) override;
    v::tresult restartComponent(v::int32 flags) override;
    std::vector<Call> calls;
};

// A host context offering a run loop whose timers the host fires by hand.
class RunLoopContext final : public v::Linux::IRunLoop
{
public:
    v::tresult queryInterface(const v::TUID id, void** obj) override;
    v::uint32 addRef() override { return ++refs; }
    v::uint32 release() override { return --refs; }
    v::tresult registerEventHandler(v::Linux::IEventHandler*, v::Linux::FileDescriptor) override
    {
        return v::kResultOk;
    }
    v::tresult unregisterEventHandler(v::Linux::IEventHandler*) override { return v::kResultOk; }
    v::tresult registerTimer(v::Linux::ITimerHandler* handler,
                             v::Linux::TimerInterval milliseconds) override;
    v::tresult unregisterTimer(v::Linux::ITimerHandler* handler) override;
    void fireTimers();
    std::vector<std::pair<v::Linux::ITimerHandler*, v::Linux::TimerInterval>> timers;
    int refs = 0;

protected:
};

// A context that answers no interface but FUnknown.
class PlainContext final : public HostObject<v::FUnknown>
{
};

// A dlopen'ed module with its factory; unloads in reverse order.
class LoadedModule
{
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool ok() const { return factory != nullptr; }
    const std::string& error() const { return loadError; }
    v::IPluginFactory* factory = nullptr;
    v::IPluginFactory3* factory3 = nullptr;
    // Calls the module's export named symbol, if it has one (test fixtures).
    void* symbol(const char* name) const;

private:
    void* handle = nullptr;
    std::string loadError;
};

// One created instance: its component, processor and controller interfaces.
class Instance
{
public:
    // Creates the class cid; ok() false when creation failed.
    Instance(v::IPluginFactory* factory, const char* cid);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return component && processor && controller; }
    v::tresult createResult = v::kResultFalse;
    v::IComponent* component = nullptr;
    v::IAudioProcessor* processor = nullptr;
    v::IEditController* controller = nullptr;

    // initialize, setupProcessing, setActive(true), setProcessing(true).
    bool start(v::FUnknown* context, double sampleRate, int maxBlock, v::int32 sampleSize);
    // start in two steps, for hosts that configure buses in between.
    bool initialize(v::FUnknown* context);
    bool activate(double sampleRate, int maxBlock, v::int32 sampleSize);
    void stop();

    // Runs one block; inputs and outputs are per channel.
    template <class Sample>
    v::tresult process(std::vector<std::vector<Sample>>& inputs,
                       std::vector<std::vector<Sample>>& outputs, int numSamples,
                       v::IParameterChanges* changes = nullptr, v::IEventList* eventsIn = nullptr,
                       v::IEventList* eventsOut = nullptr, v::ProcessContext* context = nullptr);

    std::vector<uint8_t> saveState();
    v::tresult loadState(const std::vector<uint8_t>& bytes);

private:
    bool started = false;
};

std::string utf8(const v::char16* text);
// The class ID as 32 upper-case hexadecimal digits.
std::string hexId(const char* cid);

} // namespace vst3host
