#pragma once
// The editor as a real host shows it, seen from outside the host: the web view helper
// processes and the window each was given to embed into, the host's top-level window that
// holds it, and what the screen shows of the example Tremolo's page there.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "RgbImage.h"

namespace zorvane_test
{

struct EmbeddedHelper
{
    pid_t pid = -1;
    Window parent = 0; // its --parent window
    pid_t parentPid = -1;
};

// The running helpers started from executable (argv[0]), with the window each was given.
std::vector<EmbeddedHelper> helpersOf(const std::filesystem::path& executable);

struct TopLevel
{
    Window window = 0;
    std::string title;
    long pid = -1; // _NET_WM_PID
};

// The top-level window (a child of the root) that window lies in.
std::optional<TopLevel> topLevelOf(Display* display, Window window);

// Where window lies on the screen, in its size.
std::optional<vst3host::PixelRect> screenRectOf(Display* display, Window window);

// Tremolo's page: a dark 540 x 360 form, a blue slider fill, and a keyboard of three octaves.
inline constexpr int kTremoloPageWidth = 540;
inline constexpr int kTremoloPageHeight = 360;

struct TremoloPageFindings
{
    double background = 0; // share of the page
    double sliderFill = 0; // share of the gain slider
    int blackKeys = 0;
    int whiteKeys = 0;

    // Three octaves: 15 black keys between white ones above, 21 white keys below.
    bool complete() const
    {
        return background > 0.5 && sliderFill > 0.03 && blackKeys == 15 && whiteKeys == 21;
    }
};

TremoloPageFindings inspectTremoloPage(const vst3host::RgbImage& screen,
                                       const vst3host::PixelRect& page);

// Where the gain slider's fill ends, 0 to 1 along its track (its value over 0..2); negative
// when no fill is seen.
double tremoloGainPosition(const vst3host::RgbImage& screen, const vst3host::PixelRect& page);

// Input as a user gives it, through XTest, at screen coordinates; each call waits until the
// server has handled it.
void clickAt(Display* display, int x, int y);
// Presses the keys of chord together (modifiers first), then releases them.
void pressKeys(Display* display, const std::vector<KeySym>& chord);
// Types printable ASCII, one key at a time.
void typeText(Display* display, const std::string& text);
// Gives window the keyboard focus, as a window manager would on a click on its frame.
void focusWindow(Display* display, Window window);
// The mapped top-level windows whose title contains text.
std::vector<Window> windowsTitled(Display* display, const std::string& text);

// A point on the page: where a click sets the gain slider to position (0 to 1).
inline constexpr int kTremoloGainTrackLeft = 20;
inline constexpr int kTremoloGainTrackWidth = 320;
inline constexpr int kTremoloGainTrackRow = 56 + 32;

} // namespace zorvane_test
