#pragma once
// Input as a user gives it, through the XTest extension: the X server itself moves the pointer
// and presses buttons and keys, so the events reach whichever window is under the pointer (or
// has the focus) as real ones do. Each call waits until the server has handled it and runs the
// loop briefly, so that the events are delivered before the call returns.
#include <X11/Xlib.h>

#include <string>

#include "EditorWindow.h"
#include "EventLoop.h"
#include "Outcome.h"

namespace vst3host
{

class XTestInput
{
public:
    XTestInput(EditorWindow& window, EventLoop& loop);

    // The server offers XTest.
    bool available() const { return hasXTest; }

    // Coordinates are the window's own.
    Outcome moveTo(int x, int y);
    Outcome click(int x, int y, unsigned button = 1);
    // Presses at (x0, y0), moves to (x1, y1) in steps, releases there.
    Outcome drag(int x0, int y0, int x1, int y1, int steps = 8, unsigned button = 1);
    // Gives the window the keyboard focus, then presses and releases the key of keysym (with
    // Shift when the keysym is on its shifted level). The key goes to the window under the
    // pointer when that is inside the editor window (click first to aim it), else to the
    // window itself.
    Outcome pressKey(KeySym keysym);
    // Printable ASCII, '\n' and '\t', one key at a time.
    Outcome typeText(const std::string& text);

private:
    Outcome ready() const;
    void settle();
    Outcome pressOne(KeySym keysym);

    EditorWindow& window;
    EventLoop& loop;
    Display* display;
    bool hasXTest = false;
};

} // namespace vst3host
