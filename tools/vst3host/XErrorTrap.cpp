#include "XErrorTrap.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace vst3host
{

namespace
{
std::mutex gTrapsMutex;
std::map<Display*, XErrorTrap*>& traps()
{
    static std::map<Display*, XErrorTrap*> all;
    return all;
}
} // namespace

XErrorTrap::XErrorTrap(Display* d) : display(d)
{
    std::lock_guard lock(gTrapsMutex);
    // Set again each time: a plug-in in this process may have put its own handler in since.
    XSetErrorHandler(&XErrorTrap::onError);
    XSetIOErrorExitHandler(display, &XErrorTrap::onConnectionLost, this);
    traps()[display] = this;
}

XErrorTrap::~XErrorTrap()
{
    std::lock_guard lock(gTrapsMutex);
    traps().erase(display);
}

std::vector<std::string> XErrorTrap::take()
{
    std::lock_guard lock(gTrapsMutex);
    std::vector<std::string> taken;
    taken.swap(errors);
    return taken;
}

int XErrorTrap::onError(Display* d, XErrorEvent* event)
{
    char text[160] = {};
    XGetErrorText(d, event->error_code, text, sizeof text);
    char line[256];
    std::snprintf(line, sizeof line, "%s, request %d, resource 0x%lx", text, event->request_code,
                  event->resourceid);
    std::lock_guard lock(gTrapsMutex);
    const auto it = traps().find(d);
    if (it != traps().end())
        it->second->errors.push_back(line);
    return 0;
}

void XErrorTrap::onConnectionLost(Display*, void* trap)
{
    // Returning (instead of Xlib's exit) leaves the connection dead but the process running.
    static_cast<XErrorTrap*>(trap)->lost = true;
}

} // namespace vst3host
