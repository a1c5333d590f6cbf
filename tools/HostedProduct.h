#pragma once
// One product's module loaded and its instance running, driven as a VST 3 host drives it:
// main buses activated, processing set up at the render's rate and block size, the host's
// run loop offered for the plug-in's idle timer, parameters found by their titles.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VST3Host.h"

namespace zorvane_tool
{

class HostedProduct
{
public:
    // Throws std::runtime_error with a one-line reason when the module cannot be loaded or
    // its instance not created or started. The instance is initialized with hostContext, or
    // without one with a context offering the run loop that idle() drives.
    HostedProduct(const std::string& modulePath, double sampleRate, int maxBlock,
                  vst3host::v::FUnknown* hostContext = nullptr);
    ~HostedProduct();
    HostedProduct(const HostedProduct&) = delete;
    HostedProduct& operator=(const HostedProduct&) = delete;

    const std::string& name() const { return className; }
    int inputChannels() const { return inputs; }
    int outputChannels() const { return outputs; }
    vst3host::v::IEditController& controller() const { return *instance->controller; }

    // The normalised value of the parameter titled title for its plain value, or for a text
    // the plug-in reads as one of its values (a list's item). Throws with the titles there are
    // when none has the title, or when the value lies outside its range or is none of its
    // values.
    struct ParameterValue
    {
        vst3host::v::ParamID id;
        double normalized;
    };
    ParameterValue parameterValue(const std::string& title, double plain) const;
    ParameterValue parameterValue(const std::string& title, const std::string& value) const;

    // The parameter the plug-in maps a MIDI controller (0-127, or the after-touch and pitch-bend
    // numbers) to; nothing when it maps none.
    std::optional<vst3host::v::ParamID> midiControllerParameter(int channel, int controller) const;

    // Runs one block of nFrames; buffers hold one vector per channel.
    void process(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out,
                 int nFrames, vst3host::ParameterChanges* changes, vst3host::EventList* events,
                 vst3host::v::ProcessContext* context = nullptr);
    // Fires the timers the plug-in registered with the host's run loop.
    void idle();

private:
    // The visible parameter whose short title is title; throws naming the titles there are.
    vst3host::v::ParameterInfo parameterInfo(const std::string& title) const;

    std::unique_ptr<vst3host::LoadedModule> module;
    vst3host::RunLoopContext runLoop;
    vst3host::ComponentHandler handler;
    std::unique_ptr<vst3host::Instance> instance;
    vst3host::v::IMidiMapping* midiMapping = nullptr;
    std::string className;
    int inputs = 0;
    int outputs = 0;
    bool doublePrecision = false;
    std::vector<std::vector<float>> floatIn;
    std::vector<std::vector<float>> floatOut;
    vst3host::EventList eventsOut;
};

} // namespace zorvane_tool
