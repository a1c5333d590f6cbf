// Preloaded into Ardour's Lua session tool, which never looks for plug-ins: the first time
// the tool creates its audio engine (right after Ardour is initialised), Ardour's plug-in
// manager reads its plug-in cache (which the VST 3 scanner writes), so plug-ins can then be
// found by name.
#include <dlfcn.h>

void* createAudioEngine() __asm__("_ZN6ARDOUR11AudioEngine6createEv");

void* createAudioEngine()
{
    using CreateFn = void* (*)();
    using InstanceFn = void* (*)();
    using RefreshFn = void (*)(void*, bool); // PluginManager::refresh(bool cacheOnly)
    static bool refreshed = false;
    if (!refreshed)
    {
        refreshed = true;
        auto instance =
            reinterpret_cast<InstanceFn>(dlsym(RTLD_NEXT, "_ZN6ARDOUR13PluginManager8instanceEv"));
        auto refresh =
            reinterpret_cast<RefreshFn>(dlsym(RTLD_NEXT, "_ZN6ARDOUR13PluginManager7refreshEb"));
        if (instance && refresh)
            refresh(instance(), false);
    }
    auto create = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "_ZN6ARDOUR11AudioEngine6createEv"));
    return create ? create() : nullptr;
}
