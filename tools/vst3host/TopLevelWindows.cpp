#include "TopLevelWindows.h"

namespace vst3host
{

std::vector<Window> mappedTopLevelWindows(Display* display)
{
    std::vector<Window> mapped;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return mapped;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        // A window destroyed since the query fails here and is left out.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            mapped.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return mapped;
}

} // namespace vst3host
