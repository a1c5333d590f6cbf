#pragma once
// A top-level X window that hosts a plug-in's editor view as a Linux host does: the view gets
// the window's id (attached with "X11EmbedWindowID") and this object as its IPlugFrame, through
// which it also finds the host's run loop. The window has its own display connection, served
// by the run loop, and a known background colour, so that screenshots show what the view drew.
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "Outcome.h"
#include "RgbImage.h"
#include "VST3Host.h"
#include "XEmbedSocket.h"
#include "XErrorTrap.h"

namespace vst3host
{

class EditorWindow final : public HostObject<v::IPlugFrame>
{
public:
    enum class Mode
    {
        Plain,       // a plain window: the view puts its own windows in it
        XEmbedSocket // also an XEmbed embedder for the client window the view puts in it
    };
    struct Options
    {
        std::string display; // empty: $DISPLAY
        int width = 400;
        int height = 300;
        Rgb background = Rgb::hex(0xFF00FF);
        Mode mode = Mode::Plain;
        std::string title = "Zorvane editor";
    };

    // Opens the display and maps the window; ok() is false, with reason(), when it cannot.
    EditorWindow(EventLoop& loop, Options options);
    // Detaches a view still attached, then closes the window and the connection.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool ok() const { return window != 0; }
    const std::string& reason() const { return failure; }
    Display* display() const { return connection; }
    Window xid() const { return window; }
    int width() const { return currentWidth; }
    int height() const { return currentHeight; }
    Rgb background() const { return options.background; }

    // [main-thread] Sizes the window to the view, makes this its frame and attaches it to the
    // window. Holds a reference to the view until detach().
    Outcome attach(v::IPlugView* view);
    // removed(), then setFrame(nullptr). Safe to call without a view.
    void detach();
    v::IPlugView* attachedView() const { return view; }

    // The window's contents as the X server has them, what its children drew included.
    Outcome capture(RgbImage& image) const;

    // Handles the X events that have arrived (the run loop does this by itself); returns
    // whether there were any.
    bool processEvents();
    // The user closed the window (or it was destroyed, or the connection broke).
    bool closed() const { return isClosed; }
    // The X errors since the last call.
    std::vector<std::string> takeXErrors()
    {
        return trap ? trap->take() : std::vector<std::string>{};
    }

    // Each resizeView the view asked for, in order.
    const std::vector<v::ViewRect>& resizeRequests() const { return requests; }
    // In XEmbedSocket mode, the embedded client window (0 when none) and whether it is mapped.
    Window embeddedClient() const { return socket ? socket->client() : 0; }
    bool embeddedClientMapped() const { return socket && socket->clientMapped(); }

    // IPlugFrame: resizes the window to newSize, then calls view->onSize(newSize).
    v::tresult resizeView(v::IPlugView* resized, v::ViewRect* newSize) override;
    // Also answers for the run loop (IRunLoop), as Linux hosts do.
    v::tresult queryInterface(const v::TUID id, void** obj) override;

private:
    void resizeTo(int w, int h);
    void fixSize(bool fixed);
    void handle(const XEvent& event);
    void onUserResize(int w, int h);

    EventLoop& loop;
    Options options;
    std::string failure;
    Display* connection = nullptr;
    std::unique_ptr<XErrorTrap> trap;
    Window window = 0;
    int watchId = 0;
    int currentWidth = 0;
    int currentHeight = 0;
    bool mapped = false;
    bool isClosed = false;
    bool fixedSize = true;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;
    std::optional<XEmbedSocket> socket;
    v::IPlugView* view = nullptr;
    std::vector<v::ViewRect> requests;
};

} // namespace vst3host
