/*
 * Tells the host which classes the module offers and creates them on request. ModuleFactory makes
 * one PluginFactory on demand and keeps a reference of its own. The host reads the class records
 * by index, then passes a class ID to createInstance, which runs that class's create function and
 * wraps the plug-in in a PluginComponent. A context given to setHostContext is handed to
 * components created afterwards, so it has to be set before them. Lifetimes rest on reference
 * counts, and failures reach the host as result codes or null.
 */
#include "VST3Factory.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "VST3PluginComponent.h"
#include "VST3Strings.h"

namespace iplug::vst3
{

PluginFactory::PluginFactory(FactoryDescription description) : mDescription(std::move(description))
{
}

PluginFactory::~PluginFactory()
{
    if (mHostContext)
        mHostContext->release();
}

tresult PluginFactory::queryInterface(const TUID interfaceId, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // The class has a single interface base, so one pointer serves all four IDs. The reference
    // added here belongs to the caller, who must release it.
    if (FUnknown::iid.matches(interfaceId) || IPluginFactory::iid.matches(interfaceId) ||
        IPluginFactory2::iid.matches(interfaceId) || IPluginFactory3::iid.matches(interfaceId))
    {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PluginFactory::addRef()
{
    return ++mRefCount;
}

uint32 PluginFactory::release()
{
    // The new count is kept in a local because mRefCount no longer exists once the object has
    // deleted itself.
    const uint32 count = --mRefCount;
    if (count == 0)
        delete this;
    return count;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = PFactoryInfo{};
    copyAscii(mDescription.vendor, info->vendor);
    copyAscii(mDescription.url, info->url);
    copyAscii(mDescription.email, info->email);
    info->flags = mDescription.flags;
    return kResultOk;
}

int32 PluginFactory::countClasses()
{
    return static_cast<int32>(mDescription.classes.size());
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const ClassDescription& c = mDescription.classes[index];
    *info = PClassInfo{};
    // Copied as raw bytes: an ID may contain zero bytes, which would end a string copy early.
    std::memcpy(info->cid, c.classId.data(), sizeof(info->cid));
    info->cardinality = c.cardinality;
    copyAscii(c.category, info->category);
    copyAscii(c.name, info->name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const ClassDescription& c = mDescription.classes[index];
    *info = PClassInfo2{};
    std::memcpy(info->cid, c.classId.data(), sizeof(info->cid));
    info->cardinality = c.cardinality;
    copyAscii(c.category, info->category);
    copyAscii(c.name, info->name);
    info->classFlags = c.classFlags;
    copyAscii(c.subCategories, info->subCategories);
    copyAscii(c.vendor, info->vendor);
    copyAscii(c.version, info->version);
    copyAscii(c.sdkVersion, info->sdkVersion);
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const ClassDescription& c = mDescription.classes[index];
    *info = PClassInfoW{};
    std::memcpy(info->cid, c.classId.data(), sizeof(info->cid));
    info->cardinality = c.cardinality;
    copyAscii(c.category, info->category);
    // In this record the name, vendor, version and SDK version are UTF-16, while the category and
    // subcategories stay 8-bit.
    copyUtf16(c.name, info->name);
    info->classFlags = c.classFlags;
    copyAscii(c.subCategories, info->subCategories);
    copyUtf16(c.vendor, info->vendor);
    copyUtf16(c.version, info->version);
    copyUtf16(c.sdkVersion, info->sdkVersion);
    return kResultOk;
}

tresult PluginFactory::setHostContext(FUnknown* context)
{
    std::lock_guard<std::mutex> lock(mContextMutex);
    // The new context is referenced before the old one is released. If the host passes the same
    // object again and ours is the last reference, the other order would destroy it while it is
    // being stored. Null simply clears the context.
    if (context)
        context->addRef();
    if (mHostContext)
        mHostContext->release();
    mHostContext = context;
    return kResultOk;
}

// cid must point to 16 raw bytes, not to a text form of the ID. The result points into
// mDescription and lives as long as the factory; if two classes share an ID, the first is found.
const ClassDescription* PluginFactory::findClass(FIDString cid) const
{
    if (!cid)
        return nullptr;
    for (const ClassDescription& c : mDescription.classes)
        if (std::memcmp(c.classId.data(), cid, c.classId.size()) == 0)
            return &c;
    return nullptr;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    const ClassDescription* c = findClass(cid);
    // A class listed without a create function is reported like an unknown ID. Past this check c
    // is not null, which the messages in the handlers below rely on.
    if (!c || !c->create)
        return kNoInterface;
    PluginComponent* component = nullptr;
    try
    {
        InstanceInfo info;
        info.rateFollows = true; // setupProcessing tells it, before any process call
        std::unique_ptr<IPlugVST3> plugin = c->create(info);
        if (!plugin)
        {
            std::fprintf(stderr, "VST3: %s could not be created\n", c->name.c_str());
            return kResultFalse;
        }
        FUnknown* context = nullptr;
        {
            std::lock_guard<std::mutex> lock(mContextMutex);
            context = mHostContext;
        }
        component = new PluginComponent(std::move(plugin), context);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "VST3: creating %s failed: %s\n", c->name.c_str(), e.what());
        return kResultFalse;
    }
    catch (...)
    {
        std::fprintf(stderr, "VST3: creating %s failed\n", c->name.c_str());
        return kResultFalse;
    }
    // An interface the component does not offer leaves *obj null, and the release below then drops
    // the component instead of leaking it.
    const tresult result = component->queryInterface(interfaceId, obj);
    component->release(); // the caller's reference, if any, keeps it alive
    return result;
}

IPluginFactory* ModuleFactory::get(const std::function<FactoryDescription()>& describe)
{
    // Held while the factory is made, so two simultaneous first requests still share one. If
    // describe() throws, mFactory stays null and the next request tries again.
    std::lock_guard<std::mutex> lock(mMutex);
    try
    {
        if (!mFactory)
            mFactory = new PluginFactory(describe()); // this reference is the module's
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "VST3: the plug-in factory could not be made: %s\n", e.what());
        return nullptr;
    }
    catch (...)
    {
        std::fprintf(stderr, "VST3: the plug-in factory could not be made\n");
        return nullptr;
    }
    // The count starts at 1 for the module; the first request raises it to 2, and the caller owes
    // the matching release.
    mFactory->addRef();
    return mFactory;
}

void ModuleFactory::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The factory is deleted here if the host has returned its references; otherwise it lives
    // until the host's last release. With mFactory null, a later get() makes a new one.
    if (mFactory)
        mFactory->release();
    mFactory = nullptr;
}

} // namespace iplug::vst3
