/*
 * Puts a plug-in's editor view into an X11 window and keeps the two at one size. The constructor
 * opens the connection, has the event loop watch it and waits for the window to be mapped;
 * attach() then sizes the window, becomes the view's frame and hands over the window. X events
 * pass through processEvents() to handle(), which tracks the mapped and closed state. resizeView()
 * carries the view's wishes to the window and onUserResize() the user's to the view, with
 * currentWidth and currentHeight telling the two apart.
 */
#include "EditorWindow.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "XCapture.h"

namespace vst3host
{

namespace
{
constexpr int kMapTimeoutMs = 5000;

std::string resultName(v::tresult result)
{
    switch (result)
    {
    case v::kResultOk:
        return "kResultOk";
    case v::kResultFalse:
        return "kResultFalse";
    case v::kInvalidArgument:
        return "kInvalidArgument";
    case v::kNotImplemented:
        return "kNotImplemented";
    case v::kInternalError:
        return "kInternalError";
    case v::kNotInitialized:
        return "kNotInitialized";
    case v::kNoInterface:
        return "kNoInterface";
    default:
        return "result " + std::to_string(result);
    }
}

// Structure events name two windows: the one the event was selected on, which xany.window reads,
// and the one that changed. The cases return the latter, so a child's unmapping is not mistaken
// for the window's own.
Window subject(const XEvent& event)
{
    switch (event.type)
    {
    case MapNotify:
        return event.xmap.window;
    case UnmapNotify:
        return event.xunmap.window;
    case DestroyNotify:
        return event.xdestroywindow.window;
    case ConfigureNotify:
        return event.xconfigure.window;
    default:
        return event.xany.window;
    }
}

// Multiplying by 257 spreads 8 bits over X's 16: 255 becomes 65535 and 128 becomes 32896. When the
// colour cannot be allocated, black stands in.
unsigned long pixelFor(Display* display, int screen, Rgb colour)
{
    XColor exact{};
    exact.red = static_cast<unsigned short>(colour.r * 257);
    exact.green = static_cast<unsigned short>(colour.g * 257);
    exact.blue = static_cast<unsigned short>(colour.b * 257);
    exact.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &exact))
        return exact.pixel;
    return BlackPixel(display, screen);
}
} // namespace

EditorWindow::EditorWindow(EventLoop& eventLoop, Options chosen)
    : loop(eventLoop), options(std::move(chosen))
{
    // A null name makes XOpenDisplay read $DISPLAY.
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    connection = XOpenDisplay(name);
    if (!connection)
    {
        const char* fromEnvironment = std::getenv("DISPLAY");
        failure = "cannot open X display " +
                  (name ? options.display
                        : std::string(fromEnvironment ? fromEnvironment : "(DISPLAY is unset)"));
        return;
    }
    trap = std::make_unique<XErrorTrap>(connection);
    if (options.width < 1 || options.height < 1)
    {
        failure = "the window needs a size of at least 1 x 1";
        return;
    }
    currentWidth = options.width;
    currentHeight = options.height;
    const int screen = DefaultScreen(connection);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixelFor(connection, screen, options.background);
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    if (options.mode == Mode::XEmbedSocket)
        attributes.event_mask |= XEmbedSocket::eventMask();
    window = XCreateWindow(connection, RootWindow(connection, screen), 0, 0,
                           static_cast<unsigned>(currentWidth),
                           static_cast<unsigned>(currentHeight), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(connection, window, options.title.c_str());
    wmProtocols = XInternAtom(connection, "WM_PROTOCOLS", False);
    wmDeleteWindow = XInternAtom(connection, "WM_DELETE_WINDOW", False);
    // Without this protocol a window manager typically closes a window by cutting its client's
    // connection; with it, a ClientMessage arrives and handle() sets isClosed.
    XSetWMProtocols(connection, window, &wmDeleteWindow, 1);
    fixSize(true);
    if (options.mode == Mode::XEmbedSocket)
        socket.emplace(connection, window, currentWidth, currentHeight);

    const int fd = ConnectionNumber(connection);
    // Xlib may hold events it has already read, with nothing left on the descriptor to signal
    // them; processEvents() finds those too. The watch must precede the wait below, which ends
    // early only through handled events.
    watchId = loop.watch(
        fd, [this] { processEvents(); }, [this] { return processEvents(); });
    XMapWindow(connection, window);
    XSync(connection, False);
    // Being closed also ends the wait, so mapped is tested again. On failure the connection stays
    // open for the destructor to close.
    if (!loop.runUntil([this] { return mapped || isClosed; }, kMapTimeoutMs) || !mapped)
    {
        failure = "the window was not mapped within " + std::to_string(kMapTimeoutMs / 1000) + " s";
        loop.unwatch(watchId);
        watchId = 0;
        XDestroyWindow(connection, window);
        window = 0;
    }
}

// The view leaves first, while its parent window still exists. The watch ends before its
// descriptor is closed, and the trap goes before the connection it was made with.
EditorWindow::~EditorWindow()
{
    detach();
    if (watchId)
        loop.unwatch(watchId);
    if (connection)
    {
        if (window && !trap->connectionLost())
            XDestroyWindow(connection, window);
        trap.reset();
        XCloseDisplay(connection);
    }
}

Outcome EditorWindow::attach(v::IPlugView* newView)
{
    if (!ok())
        return Outcome::failure(failure);
    if (!newView)
        return Outcome::failure("no view to attach");
    if (view)
        return Outcome::failure("a view is attached already");
    if (newView->isPlatformTypeSupported(v::kPlatformTypeX11EmbedWindowID) != v::kResultTrue)
        return Outcome::failure("the view does not support X11EmbedWindowID");
    v::ViewRect size{};
    if (newView->getSize(&size) == v::kResultOk && size.right - size.left > 0 &&
        size.bottom - size.top > 0)
        resizeTo(size.right - size.left, size.bottom - size.top);
    fixSize(newView->canResize() != v::kResultTrue);

    newView->addRef();
    view = newView;
    // The frame is set before attached(), since the view may look for the run loop or ask for a
    // size during that call. A failure undoes the frame and the reference.
    view->setFrame(this);
    const v::tresult result = view->attached(
        reinterpret_cast<void*>(static_cast<uintptr_t>(window)), v::kPlatformTypeX11EmbedWindowID);
    if (result != v::kResultOk)
    {
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        return Outcome::failure("the view's attached() returned " + resultName(result));
    }
    XSync(connection, False);
    processEvents();
    return {};
}

void EditorWindow::detach()
{
    if (!view)
        return;
    v::IPlugView* leaving = view;
    leaving->removed();
    leaving->setFrame(nullptr);
    // Cleared before the events below are handled, so that onUserResize() no longer reaches the
    // view. The local pointer serves for release(), which may destroy it.
    view = nullptr;
    leaving->release();
    if (connection && !trap->connectionLost())
    {
        XSync(connection, False);
        processEvents();
    }
}

Outcome EditorWindow::capture(RgbImage& image) const
{
    if (!ok())
        return Outcome::failure(failure);
    if (trap->connectionLost())
        return Outcome::failure("the X connection is lost");
    return captureWindow(connection, window, image);
}

v::tresult EditorWindow::resizeView(v::IPlugView* resized, v::ViewRect* newSize)
{
    if (!newSize)
        return v::kInvalidArgument;
    // Recorded before the size is checked, so a refused request such as 0 x 300 is listed too.
    requests.push_back(*newSize);
    const int w = newSize->right - newSize->left;
    const int h = newSize->bottom - newSize->top;
    if (!ok() || w < 1 || h < 1)
        return v::kInvalidArgument;
    resizeTo(w, h);
    if (resized)
        resized->onSize(newSize);
    return v::kResultOk;
}

v::tresult EditorWindow::queryInterface(const v::TUID id, void** obj)
{
    if (v::Linux::IRunLoop::iid.matches(id))
        return loop.queryInterface(id, obj);
    return HostObject<v::IPlugFrame>::queryInterface(id, obj);
}

void EditorWindow::resizeTo(int w, int h)
{
    if (w == currentWidth && h == currentHeight)
        return;
    currentWidth = w;
    currentHeight = h;
    // A fixed window has the old size as both minimum and maximum, so the hints change first;
    // otherwise a window manager could refuse the new size.
    if (fixedSize)
        fixSize(true);
    XResizeWindow(connection, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (socket)
        socket->resize(w, h);
    // Our own ConfigureNotify is handled before the next resize can be asked for, so that it
    // is not taken for one the user made.
    XSync(connection, False);
    processEvents();
}

void EditorWindow::fixSize(bool fixed)
{
    fixedSize = fixed;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    // XAllocSizeHints returns zeroed memory, so when fixed is false the flags stay 0 and earlier
    // limits are lifted.
    if (fixed)
    {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = currentWidth;
        hints->min_height = hints->max_height = currentHeight;
    }
    XSetWMNormalHints(connection, window, hints);
    XFree(hints);
}

bool EditorWindow::processEvents()
{
    if (!connection)
        return false;
    bool handled = false;
    while (!trap->connectionLost() && XPending(connection) > 0)
    {
        XEvent event;
        XNextEvent(connection, &event);
        handle(event);
        handled = true;
    }
    // A lost connection counts as closed. Clearing watchId keeps the destructor from ending the
    // watch twice.
    if (trap->connectionLost())
    {
        isClosed = true;
        if (watchId)
            loop.unwatch(watchId);
        watchId = 0;
    }
    return handled;
}

void EditorWindow::handle(const XEvent& event)
{
    if (socket && socket->handle(event))
        return;
    // Events of the window itself, not of its children (which SubstructureNotifyMask reports
    // with the window as their event window).
    if (subject(event) != window)
        return;
    switch (event.type)
    {
    case MapNotify:
        mapped = true;
        break;
    case UnmapNotify:
        mapped = false;
        break;
    case DestroyNotify:
        isClosed = true;
        // The id is dead now: clearing it makes ok() false and keeps the destructor from
        // destroying the window again.
        window = 0;
        break;
    case ConfigureNotify:
        // resizeTo() stores its size before asking X for it, so its own event matches. With 400 x
        // 300 stored, an event of 500 x 300 counts as the user's.
        if (event.xconfigure.width != currentWidth || event.xconfigure.height != currentHeight)
            onUserResize(event.xconfigure.width, event.xconfigure.height);
        break;
    case ClientMessage:
        if (event.xclient.message_type == wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow)
            isClosed = true;
        break;
    default:
        break;
    }
}

void EditorWindow::onUserResize(int w, int h)
{
    currentWidth = w;
    currentHeight = h;
    if (socket)
        socket->resize(w, h);
    if (!view || view->canResize() != v::kResultTrue)
        return;
    v::ViewRect rect{0, 0, w, h};
    // The view may change rect: if the user drags to 500 x 310 and the view answers 500 x 300, the
    // window is set to that and onSize() gets the corrected size.
    view->checkSizeConstraint(&rect);
    if (rect.right - rect.left != w || rect.bottom - rect.top != h)
        resizeTo(rect.right - rect.left, rect.bottom - rect.top);
    view->onSize(&rect);
}

} // namespace vst3host
