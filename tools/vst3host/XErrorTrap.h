#pragma once
// X errors on the host's connections are recorded, never fatal. Xlib's default handlers end
// the process; a plug-in's view can make requests fail (a child window destroyed under a
// request, a bad size), and a test host has to report that and go on.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace vst3host
{

class XErrorTrap
{
public:
    // Records the errors of display from now on; installs the process's error handler on
    // first use. Errors of connections nobody trapped are dropped.
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The errors recorded since the last take(), one line each ("BadWindow (invalid Window
    // parameter), request 8, resource 0x1234").
    std::vector<std::string> take();
    // The connection broke (the server went away): no request on it will work again.
    bool connectionLost() const { return lost; }

private:
    static int onError(Display* display, XErrorEvent* event);
    static void onConnectionLost(Display* display, void* trap);

    Display* display;
    std::vector<std::string> errors;
    bool lost = false;
};

} // namespace vst3host
