// The module's ZorvaneServer: each one is a server made by the editor's server library
// (ZorvaneServerLibrary.h), which is loaded from beside the module when the first editor
// starts its server. The module is linked with this file instead of the server itself, so
// that neither the HTTP library nor what it links is loaded with the module.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ZorvaneLog.h"
#include "ZorvaneServer.h"
#include "ZorvaneServerLibrary.h"
#include "ZorvaneUtils.h"

namespace
{

// Any address inside this module serves the loader's look-up.
const char moduleMarker = 0;

std::string besideModule(const char* file)
{
    Dl_info info{};
    if (dladdr(&moduleMarker, &info) == 0 || info.dli_fname == nullptr)
        return file;
    std::error_code error;
    const auto module = std::filesystem::canonical(info.dli_fname, error);
    const auto folder =
        error ? std::filesystem::path(info.dli_fname).parent_path() : module.parent_path();
    return (folder / file).string();
}

// Loaded once and never unloaded: a server stopped soon answers its last requests on its own
// threads after its instance has gone, even after the host has unloaded the module.
const ZorvaneServerFunctions* serverLibrary()
{
    static const ZorvaneServerFunctions* const functions = []() -> const ZorvaneServerFunctions*
    {
        const std::string path = besideModule(kServerLibrary);
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library == nullptr)
        {
            const char* why = ::dlerror();
            zorvane::LogInfo() << "The editor has no server: " << (why ? why : path.c_str());
            return nullptr;
        }
        using Entry = const ZorvaneServerFunctions* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(library, kServerLibraryEntry));
        const ZorvaneServerFunctions* table = entry != nullptr ? entry() : nullptr;
        if (table == nullptr || table->size != sizeof(ZorvaneServerFunctions))
        {
            zorvane::LogInfo() << "The editor has no server: " << path
                               << " is not the server library of this module's build";
            return nullptr;
        }
        return table;
    }();
    return functions;
}

} // namespace

// Here a start's server is the library's whole server, made at the first start.
struct ZorvaneServer::Run
{
    const ZorvaneServerFunctions* library = nullptr;
    void* server = nullptr;
};

ZorvaneServer::ZorvaneServer() = default;

ZorvaneServer::~ZorvaneServer()
{
    if (running)
        running->library->destroy(running->server);
}

bool ZorvaneServer::isStarted() const
{
    return running && running->library->isStarted(running->server);
}

void ZorvaneServer::start(const std::string& directory)
{
    if (!running)
    {
        const ZorvaneServerFunctions* library = serverLibrary();
        if (library == nullptr)
            return;
        void* server = library->create(zorvane::File::getLogFileAndPath().c_str());
        if (server == nullptr)
            return;
        running = std::make_unique<Run>(Run{library, server});
    }
    running->library->start(running->server, directory.c_str());
    port = running->library->port(running->server);
}

void ZorvaneServer::stopSoon()
{
    if (running)
        running->library->stopSoon(running->server);
}

void ZorvaneServer::stop()
{
    if (running)
        running->library->stop(running->server);
}
