#pragma once
// The embedder's half of XEmbed for one window of ours: a client window that appears in it
// (created in it, or reparented into it) and carries _XEMBED_INFO is told it is embedded
// (XEMBED_EMBEDDED_NOTIFY), sized to the window, and mapped while its info says XEMBED_MAPPED;
// once mapped it is told the window is active and has the focus. Children without
// _XEMBED_INFO are plain children: mapped and configured as they ask.
#include <X11/Xlib.h>

#include <vector>

namespace vst3host
{

class XEmbedSocket
{
public:
    // socket must select eventMask(); both stay owned by the caller.
    XEmbedSocket(Display* display, Window socket, int width, int height);
    static long eventMask();

    // [main-thread] Handles an event of the socket or its children; false when it was none.
    bool handle(const XEvent& event);
    // The socket's new size, which the client follows.
    void resize(int width, int height);

    Window client() const { return embedded; }
    bool clientMapped() const { return embeddedMapped; }

    // XEmbed messages (l[1] of an _XEMBED client message).
    static constexpr long kEmbeddedNotify = 0;
    static constexpr long kWindowActivate = 1;
    static constexpr long kFocusIn = 4;
    static constexpr long kFocusCurrent = 0;    // detail of kFocusIn
    static constexpr unsigned long kMapped = 1; // flag of _XEMBED_INFO
    static constexpr long kProtocolVersion = 0;

private:
    struct Child
    {
        Window window;
        bool hasInfo = false;
        unsigned long version = 0;
        unsigned long flags = 0;
        bool mapAsked = false; // we mapped it and have not unmapped it since
    };
    Child* find(Window window);
    void adopt(Window window);
    void forget(Window window);
    void readInfo(Child& child);
    void embed(Child& child);
    void followFlags(Child& child);
    void send(long message, long detail, long data1, long data2);

    Display* display;
    Window socket;
    int width;
    int height;
    Atom xembed;
    Atom xembedInfo;
    std::vector<Child> children;
    Window embedded = 0;
    bool embeddedMapped = false;
    Time lastTime = CurrentTime;
};

} // namespace vst3host
