#pragma once
// The module's class factory: factory information and its classes, each made by a create
// function that constructs the plug-in, wrapped in a PluginComponent.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IPlugVST3.h"
#include "VST3PluginBase.h"

namespace iplug::vst3
{

// Constructs the plug-in; may throw, which the factory reports as a failed creation.
using CreateFunction = std::function<std::unique_ptr<IPlugVST3>(const InstanceInfo&)>;

struct ClassDescription
{
    std::array<uint8_t, 16> classId{};
    int32 cardinality = PClassInfo::kManyInstances;
    std::string category;
    std::string name;
    uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    CreateFunction create;
};

struct FactoryDescription
{
    std::string vendor;
    std::string url;
    std::string email;
    int32 flags = PFactoryInfo::kUnicode;
    std::vector<ClassDescription> classes;
};

class PluginFactory final : public IPluginFactory3
{
public:
    explicit PluginFactory(FactoryDescription description);
    virtual ~PluginFactory();
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

private:
    const ClassDescription* findClass(FIDString cid) const;

    std::atomic<uint32> mRefCount{1};
    FactoryDescription mDescription;
    std::mutex mContextMutex;
    FUnknown* mHostContext = nullptr;
};

// A module's one factory: made at the first request from describe() and kept until the
// module exits; every request hands it out with its reference count raised.
class ModuleFactory
{
public:
    // nullptr when describe() throws.
    IPluginFactory* get(const std::function<FactoryDescription()>& describe);
    // Drops the module's own reference (module exit).
    void reset();

private:
    std::mutex mMutex;
    PluginFactory* mFactory = nullptr;
};

} // namespace iplug::vst3
