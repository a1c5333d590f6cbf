#pragma once
// `zorvane show`: an installed product's editor in an X11 window, hosted as a Linux VST 3 host
// hosts it (the view attached to a window of ours, driven by our run loop through the plug
// frame). With a screenshot path it waits until the editor has drawn and settled, writes the
// picture and exits.
#include <ostream>
#include <string>

namespace zorvane_tool
{

struct ShowOptions
{
    std::string product;    // an installed product's name, or a .vst3 bundle or .so module path
    std::string screenshot; // empty: no screenshot
    double seconds = -1.0;  // < 0: until the window is closed (with a screenshot: 20 s at most)
    bool socket = false;    // the window also embeds the editor's client window by XEmbed
    bool headless = false;  // a private Xvfb server even when DISPLAY is set
};

int show(const ShowOptions& options, std::ostream& out, std::ostream& errors);

} // namespace zorvane_tool
