/*
 * Turns the X events of a socket window and its children into a list of known children, of which
 * at most one at a time is the embedded client. The caller passes events to handle, which adopts
 * or forgets children, answers their map and configure requests, and rereads _XEMBED_INFO when it
 * changes. A child with that property is embedded if the place is free; from then on its flags
 * decide mapping, and width and height decide its size. Messages go to the window in embedded,
 * stamped with the time of the last property change seen on a child.
 */
#include "XEmbedSocket.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace vst3host
{

XEmbedSocket::XEmbedSocket(Display* d, Window s, int w, int h)
    : display(d), socket(s), width(w), height(h), xembed(XInternAtom(d, "_XEMBED", False)),
      xembedInfo(XInternAtom(d, "_XEMBED_INFO", False))
{
}

long XEmbedSocket::eventMask()
{
    // Redirection makes the client's own map and configure requests ours to grant: under
    // XEmbed the embedder decides when the client shows and how big it is.
    return SubstructureNotifyMask | SubstructureRedirectMask;
}

// The pointer goes into the children vector, so it holds only until the next adopt or forget
// changes the list.
XEmbedSocket::Child* XEmbedSocket::find(Window window)
{
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const Child& c) { return c.window == window; });
    return it == children.end() ? nullptr : &*it;
}

void XEmbedSocket::adopt(Window window)
{
    // One window can arrive here several times, for instance by CreateNotify and then by
    // MapRequest; its record and its mapAsked state must survive that.
    if (find(window))
        return;
    // Selected before reading, so that an _XEMBED_INFO set in between is not missed.
    XSelectInput(display, window, PropertyChangeMask);
    children.push_back({window});
    Child& child = children.back();
    readInfo(child);
    if (child.hasInfo && !embedded)
        embed(child);
}

void XEmbedSocket::forget(Window window)
{
    std::erase_if(children, [&](const Child& c) { return c.window == window; });
    // Clearing embedded frees the place: the next child whose info is read by adopt or on a
    // property change can then be embedded.
    if (window == embedded)
    {
        embedded = 0;
        embeddedMapped = false;
    }
}

void XEmbedSocket::readInfo(Child& child)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length of 2 counts 32-bit units: version and flags. A missing property succeeds with
    // type None, hence the test of type as well as status. When the test fails, version and flags
    // keep their earlier values.
    const int status = XGetWindowProperty(display, child.window, xembedInfo, 0, 2, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    child.hasInfo = status == Success && type != None && format == 32 && count >= 2;
    if (child.hasInfo)
    {
        // Format-32 properties come as longs, whatever the size of a long.
        const auto* values = reinterpret_cast<const long*>(data);
        child.version = static_cast<unsigned long>(values[0]);
        child.flags = static_cast<unsigned long>(values[1]);
    }
    if (data)
        XFree(data);
}

void XEmbedSocket::embed(Child& child)
{
    // Set before anything is sent, because send takes its destination from embedded.
    embedded = child.window;
    XMoveResizeWindow(display, child.window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    // The client learns the socket's window ID and the protocol version to use, the lower of both
    // sides: a client that states version 1 is told 0.
    send(kEmbeddedNotify, 0, static_cast<long>(socket),
         std::min(static_cast<long>(child.version), kProtocolVersion));
    followFlags(child);
}

void XEmbedSocket::followFlags(Child& child)
{
    const bool wanted = (child.flags & kMapped) != 0;
    // mapAsked remembers what was last requested, not what the server reports, so a repeated
    // property change or map request with the same flag sends nothing twice. Activation and focus
    // messages go out only on the change from unmapped to mapped.
    if (wanted && !child.mapAsked)
    {
        child.mapAsked = true;
        XMapWindow(display, child.window);
        send(kWindowActivate, 0, 0, 0);
        send(kFocusIn, kFocusCurrent, 0, 0);
    }
    else if (!wanted && child.mapAsked)
    {
        child.mapAsked = false;
        XUnmapWindow(display, child.window);
    }
    XFlush(display);
}

void XEmbedSocket::send(long message, long detail, long data1, long data2)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = embedded;
    event.xclient.message_type = xembed;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(lastTime);
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = data1;
    event.xclient.data.l[4] = data2;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, embedded, False, NoEventMask, &event);
}

void XEmbedSocket::resize(int w, int h)
{
    width = w;
    height = h;
    if (embedded)
        XMoveResizeWindow(display, embedded, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
}

bool XEmbedSocket::handle(const XEvent& event)
{
    switch (event.type)
    {
    case CreateNotify:
        if (event.xcreatewindow.parent != socket)
            return false;
        adopt(event.xcreatewindow.window);
        return true;
    case ReparentNotify:
        // An event whose window is the socket itself tells of the socket's own move to another
        // parent, not of a child.
        if (event.xreparent.event != socket || event.xreparent.window == socket)
            return false;
        if (event.xreparent.parent == socket)
            adopt(event.xreparent.window);
        else
            forget(event.xreparent.window);
        return true;
    case DestroyNotify:
        if (event.xdestroywindow.event != socket || event.xdestroywindow.window == socket)
            return false;
        forget(event.xdestroywindow.window);
        return true;
    case MapRequest:
    {
        if (event.xmaprequest.parent != socket)
            return false;
        adopt(event.xmaprequest.window);
        Child* child = find(event.xmaprequest.window);
        // The embedded client's request alone does not show it: followFlags maps it only if its
        // info has kMapped set. Other children are mapped as they ask.
        if (child && child->window == embedded)
            followFlags(*child);
        else
            XMapWindow(display, event.xmaprequest.window);
        return true;
    }
    case ConfigureRequest:
    {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        if (request.parent != socket)
            return false;
        if (request.window == embedded)
        {
            // The requested geometry is ignored, and the socket's current size is applied again at
            // position 0, 0.
            resize(width, height);
            return true;
        }
        XWindowChanges changes{};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        changes.border_width = request.border_width;
        changes.sibling = request.above;
        changes.stack_mode = request.detail;
        // value_mask names the fields the child really asked for, so the others copied above have
        // no effect.
        XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask),
                         &changes);
        return true;
    }
    case PropertyNotify:
    {
        Child* child = find(event.xproperty.window);
        if (!child)
            return false;
        // Taken from a change of any property of a known child, before the atom is checked, so
        // that later messages carry a real server time instead of CurrentTime.
        lastTime = event.xproperty.time;
        if (event.xproperty.atom != xembedInfo)
            return true;
        readInfo(*child);
        if (child->hasInfo && !embedded)
            embed(*child);
        else if (child->window == embedded)
            followFlags(*child);
        return true;
    }
    case MapNotify:
        if (event.xmap.event != socket || event.xmap.window == socket)
            return false;
        // embeddedMapped follows the server's notifications, unlike mapAsked, which changes as
        // soon as the request is made.
        if (event.xmap.window == embedded)
            embeddedMapped = true;
        return true;
    case UnmapNotify:
        if (event.xunmap.event != socket || event.xunmap.window == socket)
            return false;
        if (event.xunmap.window == embedded)
            embeddedMapped = false;
        return true;
    default:
        return false;
    }
}

} // namespace vst3host
