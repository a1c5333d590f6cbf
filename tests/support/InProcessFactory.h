#pragma once
// A VST 3 factory made in the test's own process instead of loaded from a module: instances
// are driven through the VST 3 interfaces (as tools/vst3host drives a module's) while the test
// can still reach the plug-in behind the binding.
#include <string>

#include "VST3TestHost.h"
#include "vst3/VST3Factory.h"
#include "vst3/VST3PluginComponent.h"

namespace zorvane_test
{

class InProcessFactory
{
public:
    explicit InProcessFactory(iplug::vst3::FactoryDescription description);
    ~InProcessFactory();
    InProcessFactory(const InProcessFactory&) = delete;
    InProcessFactory& operator=(const InProcessFactory&) = delete;

    iplug::vst3::IPluginFactory* get() { return factory; }
    // The class ID of the first class.
    const char* classId() const { return info.cid; }

private:
    iplug::vst3::PluginFactory* factory;
    iplug::vst3::PClassInfo info{};
};

// The binding object behind an instance this process made.
inline iplug::vst3::PluginComponent& componentOf(vst3host::Instance& instance)
{
    return *static_cast<iplug::vst3::PluginComponent*>(instance.component);
}

template <class Plugin> Plugin& pluginOf(vst3host::Instance& instance)
{
    return static_cast<Plugin&>(componentOf(instance).plugin());
}

} // namespace zorvane_test
