#pragma once
// The top-level windows on a display: the root's children that are mapped (viewable). Under a
// window manager these are its frames. Tests use it to see that an editor opened no window of
// its own beside the host's.
#include <X11/Xlib.h>

#include <vector>

namespace vst3host
{

std::vector<Window> mappedTopLevelWindows(Display* display);

} // namespace vst3host
