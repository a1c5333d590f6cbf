#pragma once
// Reads a window's contents back from the X server (XGetImage), what its children drew
// included, as the server has them: the pixels of a viewable window, in its own size.
#include <X11/Xlib.h>

#include "Outcome.h"
#include "RgbImage.h"

namespace vst3host
{

Outcome captureWindow(Display* display, Window window, RgbImage& image);

} // namespace vst3host
