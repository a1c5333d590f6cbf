// The module's descriptor tables and the plug-in descriptor's functions.
#include "LV2Entry.h"

#include <atomic>
#include <cstring>

#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include "IPlugLog.h"
#include "LV2Plugin.h"
#include "LV2Shared.h"

namespace iplug::lv2
{

using namespace detail;

// Kept in one heap object because the descriptors' URI pointers refer to the strings beside them;
// copying or moving a Tables could leave them pointing at the old strings.
struct ModuleDescriptors::Tables
{
    Description description;
    // The texts behind plugin.URI and editor.URI; they must not change once the descriptors have
    // been handed out.
    std::string uri;
    std::string editorUri;
    LV2_Descriptor plugin{};
    LV2UI_Descriptor editor{};
};

namespace
{
// The module's one set of tables, for the descriptor functions the host calls with only a
// descriptor in hand.
std::atomic<const ModuleDescriptors::Tables*> gTables{nullptr};

// The handle is the pointer Create returned, passed back by the host as void*.
PluginInstance* self(LV2_Handle handle)
{
    return static_cast<PluginInstance*>(handle);
}

// A null result tells the host that no instance was made; Create gives one for an unusable sample
// rate or a plug-in that could not be made.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    return PluginInstance::Create(DescriptionOf(descriptor), sampleRate, bundlePath, features);
}

// As in the functions below, a null handle is ignored.
void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    if (handle)
        self(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle)
{
    if (handle)
        self(handle)->activate();
}

void run(LV2_Handle handle, uint32_t nFrames)
{
    if (handle)
        self(handle)->run(nFrames);
}

void deactivate(LV2_Handle handle)
{
    if (handle)
        self(handle)->deactivate();
}

// Deleting a null handle does nothing. For a real one the destructor stops the idle thread and
// closes an editor that is still open.
void cleanup(LV2_Handle handle)
{
    guarded(
        "cleanup",
        [&]
        {
            delete self(handle);
            return 0;
        },
        0);
}

// The host's flags and features are not used: the state is one plain block of bytes, whatever the
// host saves it for.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store,
                      LV2_State_Handle stateHandle, uint32_t /*flags*/,
                      const LV2_Feature* const* /*features*/)
{
    return handle ? self(handle)->saveState(store, stateHandle) : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle stateHandle, uint32_t /*flags*/,
                         const LV2_Feature* const* /*features*/)
{
    return handle ? self(handle)->restoreState(retrieve, stateHandle) : LV2_STATE_ERR_UNKNOWN;
}

// The request's data is not read, because there is only one kind of job: an idle tick. Nothing is
// sent back through respond.
LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function /*respond*/,
                       LV2_Worker_Respond_Handle /*respondHandle*/, uint32_t /*size*/,
                       const void* /*data*/)
{
    return handle ? self(handle)->work() : LV2_WORKER_ERR_UNKNOWN;
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t /*size*/, const void* /*body*/)
{
    return handle ? self(handle)->workResponse() : LV2_WORKER_ERR_UNKNOWN;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface stateInterface{save, restore};
    // The last entry, end_run, is null: nothing has to happen after the responses of a block.
    static const LV2_Worker_Interface workerInterface{work, workResponse, nullptr};
    if (!uri)
        return nullptr;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &workerInterface;
    return nullptr;
}
} // namespace

// Leaves URI null; the descriptor can be given to a host only after ModuleDescriptors::description
// has set it.
LV2_Descriptor MakePluginDescriptor(const Description& /*description*/)
{
    LV2_Descriptor descriptor{};
    descriptor.instantiate = instantiate;
    descriptor.connect_port = connectPort;
    descriptor.activate = activate;
    descriptor.run = run;
    descriptor.deactivate = deactivate;
    descriptor.cleanup = cleanup;
    descriptor.extension_data = extensionData;
    return descriptor; // the URI is filled in by the tables, which keep its text
}

// The argument is not needed, as the module has one set of tables. It must not be called before
// description() has stored them, which holds for hosts: they get a descriptor only after that.
const Description& DescriptionOf(const LV2_Descriptor* /*descriptor*/)
{
    return gTables.load()->description;
}

const Description& DescriptionOf(const LV2UI_Descriptor* /*descriptor*/)
{
    return gTables.load()->description;
}

// Constructor and destructor are defined here because the unique_ptr to Tables needs the complete
// type, which the header only declares.
ModuleDescriptors::ModuleDescriptors() = default;

ModuleDescriptors::~ModuleDescriptors()
{
    // Clears the global pointer only if it still points to this object's tables; those of another
    // ModuleDescriptors stay in place.
    const Tables* mine = mTables.get();
    gTables.compare_exchange_strong(mine, nullptr);
}

// Builds the tables once under the lock; later calls return the same address and ignore their
// describe. If building throws, mTables stays empty and the next call tries again.
const Description* ModuleDescriptors::description(const std::function<Description()>& describe)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mTables)
        return &mTables->description;
    return guarded(
        "describe",
        [&]() -> const Description*
        {
            // Built in a local first, so a throw halfway leaves nothing behind. The strings are
            // set before c_str() is taken, and moving the unique_ptr does not move the Tables, so
            // the URI pointers stay valid.
            auto tables = std::make_unique<Tables>();
            tables->description = describe();
            tables->uri = tables->description.uri;
            tables->editorUri = EditorUri(tables->description);
            tables->plugin = MakePluginDescriptor(tables->description);
            tables->plugin.URI = tables->uri.c_str();
            tables->editor = MakeEditorDescriptor(tables->description);
            tables->editor.URI = tables->editorUri.c_str();
            mTables = std::move(tables);
            // Published last, when the tables are complete, since DescriptionOf reads them without
            // the lock.
            gTables.store(mTables.get());
            return &mTables->description;
        },
        static_cast<const Description*>(nullptr));
}

const LV2_Descriptor* ModuleDescriptors::plugin(uint32_t index,
                                                const std::function<Description()>& describe)
{
    // The index is tested first, so a host counting on to index 1 does not cause a description to
    // be made.
    if (index != 0 || !description(describe))
        return nullptr;
    // Read without the lock: once set, mTables is not replaced before the module's object is
    // destroyed.
    return &mTables->plugin;
}

const LV2UI_Descriptor* ModuleDescriptors::editor(uint32_t index,
                                                  const std::function<Description()>& describe)
{
    // The editor shares the tables with the plug-in, so whichever the host asks for first creates
    // both.
    const Description* made = index == 0 ? description(describe) : nullptr;
    if (!made || !made->hasEditor)
        return nullptr;
    return &mTables->editor;
}

std::string DescribeFile(ModuleDescriptors& descriptors,
                         const std::function<Description()>& describe, const std::string& fileName)
{
    const Description* description = descriptors.description(describe);
    if (!description)
        return {};
    // The manifest is written from the description alone; no instance is made for it.
    if (fileName == "manifest.ttl")
        return WriteManifest(*description);
    if (fileName != TurtleFileName(*description))
        return {};
    return guarded(
        "describe",
        [&]() -> std::string
        {
            // No host is involved here, so the instance gets a default InstanceInfo. A missing or
            // failing factory leads to an empty text.
            auto plugin = description->create ? description->create(InstanceInfo{}) : nullptr;
            return plugin ? WritePluginTurtle(*description, *plugin) : std::string{};
        },
        std::string{});
}

} // namespace iplug::lv2
