// The exports of the product module: GetPluginFactory, ModuleEntry and ModuleExit.
#include "ZorvaneModule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "DesktopEditorDefaults.h"
#include "ProcessorIdentity.h"
#include "ProductCategory.h"
#include "ProductVersion.h"
#include "Zorvane.h"
#include "ZorvaneProcessor.h"
#include "ZorvaneUtils.h"
#include "lv2/LV2Entry.h"

namespace zorvane
{

namespace
{
// What the factory and the LV2 description say of the product, from one read of its CSD and
// one parse of its interface section (getProcessorUID(), getProductCategory(),
// getProductVersion() and getProductVendor() would each read and parse them again).
struct ProductSummary
{
    ProcessorIdentity identity;
    ProductCategory category;
    std::string version;
    std::string vendor;
};

ProductSummary summarizeProduct()
{
    const std::string text = File::getFileAsString("");
    const std::string sectionText = File::findZorvaneSection(text).value_or(std::string());
    const auto section = File::parseSectionText(sectionText);
    int inputs = 2;
    int outputs = 2;
    iplug::ParseChannelIOStr(Engine::getIOChannalConfig("", section), inputs, outputs);
    ProductSummary summary;
    summary.identity = getProcessorUID(section);
    summary.category = getProductCategory(section, text, inputs);
    // A section too deep to take still gives its version, as getProductVersion() reads it.
    summary.version = section ? versionInSection(*section) : getProductVersion(sectionText);
    summary.vendor = getProductVendor(section);
    return summary;
}
} // namespace

iplug::vst3::FactoryDescription describeFactory()
{
    const ProductSummary product = summarizeProduct();
    const ProcessorIdentity& identity = product.identity;
    const auto uid = identity.uidBytes();

    iplug::vst3::ClassDescription plugin;
    std::copy(uid.begin(), uid.end(), plugin.classId.begin());
    plugin.cardinality = iplug::vst3::PClassInfo::kManyInstances;
    plugin.category = "Audio Module Class";
    plugin.name = identity.name;
    plugin.classFlags = 2; // simple mode supported
    plugin.subCategories = product.category.subCategories;
    plugin.version = product.version;
    plugin.sdkVersion = "VST 3.7.12";
    plugin.create = [](const iplug::InstanceInfo& info)
    { return std::make_unique<ZorvaneProcessor>(info); };

    iplug::vst3::FactoryDescription description;
    description.vendor = product.vendor;
    description.flags = iplug::vst3::PFactoryInfo::kUnicode;
    description.classes.push_back(std::move(plugin));
    return description;
}

std::string lv2UriFor(const std::array<uint8_t, 16>& classId)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "urn:zorvane:plugin:";
    for (uint8_t byte : classId)
    {
        uri += kDigits[byte >> 4];
        uri += kDigits[byte & 0x0F];
    }
    return uri;
}

iplug::lv2::Description describeLv2()
{
    const ProductSummary product = summarizeProduct();
    const ProcessorIdentity& identity = product.identity;
    iplug::lv2::Description description;
    description.uri = lv2UriFor(identity.uidBytes());
    description.name = identity.name;
    description.author = product.vendor;
    description.version = product.version;
    description.binary = identity.name + ".so";
    description.hasEditor = true;
    description.refreshHint = "run zorvane install on the product folder with --force";
    description.create = [](const iplug::InstanceInfo& info)
    { return std::make_unique<ZorvaneProcessor>(info); };
    return description;
}

} // namespace zorvane

namespace
{
iplug::vst3::ModuleFactory gFactory;
iplug::lv2::ModuleDescriptors gLv2;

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

namespace
{
// LV2 hosts load the module without ModuleEntry: the desktop defaults are set on first use.
void useDesktopDefaultsOnce()
{
    static std::once_flag once;
    std::call_once(once, iplug::UseDesktopEditorDefaults);
}
} // namespace

ZORVANE_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    useDesktopDefaultsOnce();
    return gLv2.plugin(index, zorvane::describeLv2);
}

ZORVANE_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    useDesktopDefaultsOnce();
    return gLv2.editor(index, zorvane::describeLv2);
}

// The LV2 bundle's Turtle files, as the product now describes them: "manifest.ttl", or the
// plug-in's own "<Name>.ttl". Writes at most capacity bytes (no terminating zero) and returns
// the text's full length, or -1 for another file name or a product that cannot be described.
// `zorvane install` writes the files with it; `zorvane check` compares them.
ZORVANE_EXPORT long ZorvaneLV2Describe(const char* fileName, char* buffer, unsigned long capacity)
{
    useDesktopDefaultsOnce();
    if (!fileName)
        return -1;
    const std::string text = iplug::lv2::DescribeFile(gLv2, zorvane::describeLv2, fileName);
    if (text.empty())
        return -1;
    if (buffer)
        std::memcpy(buffer, text.data(), std::min<size_t>(capacity, text.size()));
    return static_cast<long>(text.size());
}
