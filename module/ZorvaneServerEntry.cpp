// The editor's server library (ZorvaneServerLibrary.h): ZorvaneServer behind a table of plain
// functions, so that nothing of the HTTP library's C++ crosses into the module.
#include <exception>
#include <mutex>
#include <string>

#include "ZorvaneLog.h"
#include "ZorvaneServer.h"
#include "ZorvaneServerLibrary.h"

namespace
{

ZorvaneServer& of(void* server)
{
    return *static_cast<ZorvaneServer*>(server);
}

const ZorvaneServer& of(const void* server)
{
    return *static_cast<const ZorvaneServer*>(server);
}

// An exception never reaches the module, which knows nothing of this library's types.
template <class Call> void guarded(const char* what, Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        zorvane::LogInfo() << "Zorvane server: " << what << " failed: " << e.what();
    }
    catch (...)
    {
        zorvane::LogInfo() << "Zorvane server: " << what << " failed";
    }
}

void* create(const char* logFile)
{
    try
    {
        // This library has a logger of its own: its records join the instance's log.
        static std::once_flag logged;
        if (logFile != nullptr && *logFile != '\0')
            std::call_once(logged, [&] { zorvane::Logger::getInstance().setLogFile(logFile); });
        return new ZorvaneServer;
    }
    catch (...)
    {
        return nullptr;
    }
}

void destroy(void* server)
{
    guarded("stopping", [&] { delete &of(server); });
}

void start(void* server, const char* directory)
{
    guarded("starting", [&] { of(server).start(directory); });
}

void stop(void* server)
{
    guarded("stopping", [&] { of(server).stop(); });
}

void stopSoon(void* server)
{
    guarded("stopping", [&] { of(server).stopSoon(); });
}

int port(const void* server)
{
    return of(server).getPort();
}

bool isStarted(const void* server)
{
    return of(server).isStarted();
}

const ZorvaneServerFunctions kFunctions = {
    sizeof(ZorvaneServerFunctions), create, destroy, start, stop, stopSoon, port, isStarted};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZorvaneServerFunctions*
ZorvaneServerLibrary()
{
    return &kFunctions;
}
