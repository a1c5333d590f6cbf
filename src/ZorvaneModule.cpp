// The exports of the product module: GetPluginFactory, ModuleEntry and ModuleExit.
#include "ZorvaneModule.h"

#include <algorithm>
#include <memory>

#include "DesktopEditorDefaults.h"
#include "ProcessorIdentity.h"
#include "ProductVersion.h"
#include "ZorvaneProcessor.h"

namespace zorvane
{

iplug::vst3::FactoryDescription describeFactory()
{
    const ProcessorIdentity identity = getProcessorUID();
    const auto uid = identity.uidBytes();

    iplug::vst3::ClassDescription plugin;
    std::copy(uid.begin(), uid.end(), plugin.classId.begin());
    plugin.cardinality = iplug::vst3::PClassInfo::kManyInstances;
    plugin.category = "Audio Module Class";
    plugin.name = identity.name;
    plugin.classFlags = 2; // simple mode supported
    plugin.subCategories = "Fx";
    plugin.version = getProductVersion();
    plugin.sdkVersion = "VST 3.7.12";
    plugin.create = [](const iplug::InstanceInfo& info)
    { return std::make_unique<ZorvaneProcessor>(info); };

    iplug::vst3::FactoryDescription description;
    description.vendor = "ZorvaneAudio";
    description.flags = iplug::vst3::PFactoryInfo::kUnicode;
    description.classes.push_back(std::move(plugin));
    return description;
}

} // namespace zorvane

namespace
{
iplug::vst3::ModuleFactory gFactory;

bool InitModule()
{
    return true;
}

bool DeinitModule()
{
    return true;
}
} // namespace

#define ZORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Made from the CSD at the first call and kept until the module exits.
ZORVANE_EXPORT iplug::vst3::IPluginFactory* GetPluginFactory()
{
    return gFactory.get(zorvane::describeFactory);
}

ZORVANE_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    // Loaded by a host: editors open inside the host's window, file panels in the desktop's
    // chooser.
    iplug::UseDesktopEditorDefaults();
    return InitModule();
}

ZORVANE_EXPORT bool ModuleExit()
{
    gFactory.reset();
    return DeinitModule();
}
