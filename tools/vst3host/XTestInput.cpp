/*
 * Plays pointer and keyboard input into an editor window through XTest. Public actions first check
 * through ready that the window and the extension are usable, then send fake events and let settle
 * deliver them. Clicks and drags are built on moveTo, while pressKey and typeText set the focus
 * and leave each key to pressOne, which does no readiness check itself. An Outcome that tests
 * false stops the action and is passed up.
 */
#include "XTestInput.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace vst3host
{

namespace
{
constexpr int kSettleMs = 30;

std::string keyName(KeySym keysym)
{
    const char* name = XKeysymToString(keysym);
    return name ? name : "keysym " + std::to_string(keysym);
}
} // namespace

XTestInput::XTestInput(EditorWindow& w, EventLoop& l) : window(w), loop(l), display(w.display())
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // A null display short-circuits the query, so hasXTest stays false and ready refuses every
    // action.
    hasXTest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
}

Outcome XTestInput::ready() const
{
    if (!window.ok())
        return Outcome::failure(window.reason());
    if (!hasXTest)
        return Outcome::failure("the X server does not offer XTest");
    return {};
}

void XTestInput::settle()
{
    // XSync returns once the server has processed the requests sent so far; the loop then gets
    // kSettleMs to handle the events they caused.
    XSync(display, False);
    loop.runFor(kSettleMs);
}

Outcome XTestInput::moveTo(int x, int y)
{
    if (auto problem = ready(); !problem)
        return problem;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    const int screen = DefaultScreen(display);
    // XTest motion is given in root coordinates, so the window's own are translated at each call,
    // which also follows a window that has moved.
    if (!XTranslateCoordinates(display, window.xid(), RootWindow(display, screen), x, y, &rootX,
                               &rootY, &child))
        return Outcome::failure("the window is on another screen");
    XTestFakeMotionEvent(display, screen, rootX, rootY, CurrentTime);
    settle();
    return {};
}

Outcome XTestInput::click(int x, int y, unsigned button)
{
    if (auto moved = moveTo(x, y); !moved)
        return moved;
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    settle();
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    settle();
    return {};
}

Outcome XTestInput::drag(int x0, int y0, int x1, int y1, int steps, unsigned button)
{
    if (auto moved = moveTo(x0, y0); !moved)
        return moved;
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    settle();
    // With zero or fewer steps the loop would not run, and the button would be released at the
    // start point.
    steps = std::max(steps, 1);
    // Multiplying before dividing makes the last step land exactly on the end: from 10 to 20 in 8
    // steps, i = 1 gives 11, i = 4 gives 15 and i = 8 gives 20.
    for (int i = 1; i <= steps; ++i)
        if (auto moved = moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps); !moved)
            return moved;
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    settle();
    return {};
}

Outcome XTestInput::pressOne(KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        return Outcome::failure("no key gives " + keyName(keysym));
    // For XK_A on a usual layout the key's first level is XK_a and its second XK_A, so Shift is
    // needed. A keysym found on the first level is typed without it.
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
                         XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // Checked before the first event, so that this failure leaves no key pressed.
    if (shifted && shift == 0)
        return Outcome::failure("no Shift key for " + keyName(keysym));
    if (shifted)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    settle();
    return {};
}

Outcome XTestInput::pressKey(KeySym keysym)
{
    if (auto problem = ready(); !problem)
        return problem;
    XSetInputFocus(display, window.xid(), RevertToParent, CurrentTime);
    return pressOne(keysym);
}

Outcome XTestInput::typeText(const std::string& text)
{
    if (auto problem = ready(); !problem)
        return problem;
    XSetInputFocus(display, window.xid(), RevertToParent, CurrentTime);
    // Characters are checked one by one as they are typed: when one is refused, those before it
    // have already reached the window.
    for (const char c : text)
    {
        KeySym keysym = NoSymbol;
        if (c == '\n')
            keysym = XK_Return;
        else if (c == '\t')
            keysym = XK_Tab;
        else if (c >= 0x20 && c < 0x7F)
            keysym = static_cast<KeySym>(c); // printable ASCII keysyms are the characters
        else
            return Outcome::failure("typeText types printable ASCII only");
        if (auto typed = pressOne(keysym); !typed)
            return typed;
    }
    return {};
}

} // namespace vst3host
