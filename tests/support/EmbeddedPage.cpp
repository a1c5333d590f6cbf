/*
 * Looks at a host's editor from outside, through /proc, Xlib and the pixels of the screen, and
 * drives it with XTest input. A helper process leads to the window it was given, and that window
 * to its top-level window and its rectangle on the screen, which tells where in a screen image the
 * Tremolo page lies. The page checks compare fixed places with fixed colours, so they need the
 * page drawn unscaled and uncovered. The input functions share a short pause between events.
 */
#include "EmbeddedPage.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace zorvane_test
{

namespace fs = std::filesystem;
using vst3host::fractionOf;
using vst3host::PixelRect;
using vst3host::Rgb;
using vst3host::RgbImage;

namespace
{

constexpr Rgb kPageBackground = Rgb::hex(0x202124);
constexpr Rgb kSliderFill = Rgb::hex(0x8ab4f8);
constexpr Rgb kWhiteKey = Rgb::hex(0xf1f3f4);
// Places are in page pixels from the page's top left corner and must follow the page's layout; the
// screen position is added where they are used.
constexpr PixelRect kGainSlider = {20, 56, 320, 44};
constexpr int kKeyboardLeft = 20;
constexpr int kKeyboardRight = 520;
// The upper row crosses black and white keys, the lower one runs below the black keys.
constexpr int kBlackKeyRow = 258 + 20;
constexpr int kWhiteKeyRow = 258 + 75;
constexpr int kTolerance = 6;

// Files in /proc report a size of 0, so the stream is read to its end instead of by size. A file
// that cannot be opened, such as that of a process just ended, gives an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The runs of colour at least minLength long on row y between x0 and x1 of rect (in its
// coordinates).
int runsOf(const RgbImage& image, const PixelRect& rect, int y, int x0, int x1, Rgb colour,
           int minLength)
{
    int runs = 0;
    int length = 0;
    for (int x = x0; x <= x1; ++x)
    {
        // The loop takes one step past the last pixel, which never matches, to close a run that
        // touches the edge: with x1 = 10 and matches from 4 to 9, length reaches 6 and is judged
        // at x = 10.
        const bool match =
            x < x1 && fractionOf(image, {rect.x + x, rect.y + y, 1, 1}, colour, kTolerance) == 1.0;
        if (match)
            ++length;
        else
        {
            runs += length >= minLength ? 1 : 0;
            length = 0;
        }
    }
    return runs;
}

} // namespace

namespace
{
// The parent's process id, from /proc (the field after the command's closing parenthesis).
pid_t parentOf(pid_t pid)
{
    const std::string stat = readAll(fs::path("/proc") / std::to_string(pid) / "stat");
    // The command may itself hold spaces and parentheses, so the last one is sought: "12 (a) b) S
    // 7" leaves "S 7", state S and parent 7.
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = -1;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
}
} // namespace

std::vector<EmbeddedHelper> helpersOf(const fs::path& executable)
{
    std::vector<EmbeddedHelper> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::vector<std::string> args;
        std::stringstream cmdline(readAll(entry.path() / "cmdline"));
        std::string arg;
        while (std::getline(cmdline, arg, '\0'))
            args.push_back(arg);
        // An exact comparison of text: executable must be spelled as it was when the helper was
        // started. Processes without a command line, kernel threads among them, drop out here.
        if (args.empty() || args[0] != executable.string())
            continue;
        EmbeddedHelper helper{static_cast<pid_t>(std::stol(name)), 0};
        const auto option = std::find(args.begin(), args.end(), "--parent");
        // The window id is read as decimal; parent stays 0 when the option is absent or has no
        // value after it.
        if (option != args.end() && option + 1 != args.end())
            helper.parent = static_cast<Window>(std::stoul(*(option + 1)));
        helper.parentPid = parentOf(helper.pid);
        found.push_back(helper);
    }
    // A helper's web engine forks its processes from it: until such a child has started its
    // own program it carries the helper's command line, and a loaded machine can take a while
    // to get there. It is not a second helper.
    std::erase_if(found,
                  [&](const EmbeddedHelper& helper)
                  {
                      return std::any_of(found.begin(), found.end(),
                                         [&](const EmbeddedHelper& other)
                                         { return other.pid == helper.parentPid; });
                  });
    return found;
}

std::optional<TopLevel> topLevelOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    while (true)
    {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // A window that has gone gives 0 here, but Xlib's default error handler ends the process
        // first; the empty result needs a handler that returns.
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        // Under a window manager that reparents windows, the child of the root is the manager's
        // frame, and title and pid are then read from the frame.
        if (parent == root)
            break;
        window = parent;
    }
    TopLevel top;
    top.window = window;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name)
    {
        top.title = name;
        XFree(name);
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data)
    {
        // Xlib hands over 32-bit items as longs, even where a long has 64 bits, hence the cast.
        // Without the property data is null and pid stays -1.
        if (items == 1 && format == 32)
            top.pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return top;
}

std::optional<PixelRect> screenRectOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    PixelRect rect{0, 0, attributes.width, attributes.height};
    Window child = 0;
    // The position in the attributes is relative to the parent window, so the window's own origin
    // is translated to root coordinates instead.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y,
                               &child))
        return std::nullopt;
    return rect;
}

TremoloPageFindings inspectTremoloPage(const RgbImage& screen, const PixelRect& page)
{
    TremoloPageFindings found;
    found.background = fractionOf(screen, page, kPageBackground, kTolerance);
    found.sliderFill = fractionOf(
        screen,
        {page.x + kGainSlider.x, page.y + kGainSlider.y, kGainSlider.width, kGainSlider.height},
        kSliderFill, kTolerance);
    // The black keys have the page's background colour, so they are counted as runs of background;
    // the least length of 6 leaves out thinner gaps between keys.
    found.blackKeys =
        runsOf(screen, page, kBlackKeyRow, kKeyboardLeft, kKeyboardRight, kPageBackground, 6);
    found.whiteKeys =
        runsOf(screen, page, kWhiteKeyRow, kKeyboardLeft, kKeyboardRight, kWhiteKey, 10);
    return found;
}

double tremoloGainPosition(const RgbImage& screen, const PixelRect& page)
{
    // The fill ends under the thumb's centre, which covers its last 7 pixels.
    constexpr int kThumbRadius = 7;
    // A column counts as filled when one of its pixels has the fill colour, so the last such
    // column marks the end of the visible fill.
    int rightmost = -1;
    for (int x = 0; x < kGainSlider.width; ++x)
        for (int y = 0; y < kGainSlider.height; ++y)
            if (fractionOf(screen, {page.x + kGainSlider.x + x, page.y + kGainSlider.y + y, 1, 1},
                           kSliderFill, kTolerance) == 1.0)
            {
                rightmost = x;
                break;
            }
    if (rightmost < 0)
        return -1;
    // With column 152 as the last, (152 + 1 + 7) / 320 = 0.5. Near the right end the added radius
    // could pass the track, hence the limit of 1.
    return std::min(1.0, static_cast<double>(rightmost + 1 + kThumbRadius) / kGainSlider.width);
}

namespace
{
void settle(Display* display)
{
    // XSync returns once the server has handled the requests; the pause then gives the program
    // that receives the events time to act on them.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}
} // namespace

void clickAt(Display* display, int x, int y)
{
    // The button event carries no position, so the pointer must have arrived before the press.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    settle(display);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    settle(display);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    settle(display);
}

void pressKeys(Display* display, const std::vector<KeySym>& chord)
{
    std::vector<KeyCode> codes;
    for (const KeySym keysym : chord)
        codes.push_back(XKeysymToKeycode(display, keysym));
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    settle(display);
    // Released in reverse, so a modifier stays down until the key it modifies is up: Shift down, A
    // down, A up, Shift up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    settle(display);
}

void typeText(Display* display, const std::string& text)
{
    for (const char c : text)
    {
        const std::string name(1, c);
        // Letters and digits are their own keysym names, but punctuation goes by words such as
        // "period", so a further mark needs its own branch below.
        KeySym keysym = XStringToKeysym(name.c_str());
        if (c == '.')
            keysym = XK_period;
        else if (c == '-')
            keysym = XK_minus;
        else if (c == '_')
            keysym = XK_underscore;
        // A keycode names a key, not a character: "A" and "a" share one, and Shift makes the
        // difference. The underscore is taken to be a shifted key as well.
        if (std::isupper(static_cast<unsigned char>(c)) || c == '_')
            pressKeys(display, {XK_Shift_L, keysym});
        else
            pressKeys(display, {keysym});
    }
}

void focusWindow(Display* display, Window window)
{
    XRaiseWindow(display, window);
    // The X server refuses the focus to a window that is not viewable, so the window must be
    // mapped first.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    settle(display);
}

std::vector<Window> windowsTitled(Display* display, const std::string& text)
{
    std::vector<Window> found;
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Children come in stacking order, bottom first, and the result keeps that order.
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name)
        {
            if (std::string(name).find(text) != std::string::npos)
                found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace zorvane_test
