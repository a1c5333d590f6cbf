/*
 * Copies a window's pixels into an RgbImage: captureWindow checks the window, fetches it as one
 * server image, and has channel cut every pixel into 8-bit red, green and blue by the colour
 * masks. The caller's image is replaced only after the fetch has succeeded.
 */
#include "XCapture.h"

#include <X11/Xutil.h>

#include <bit>

namespace vst3host
{

namespace
{
// One channel of a true-colour pixel, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    // Multiplying before dividing keeps the precision: with mask 0xF800, shift is 11 and top is
    // 31, so a field of 16 gives 16 * 255 / 31 = 131, and a full 31 gives 255.
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}
} // namespace

Outcome captureWindow(Display* display, Window window, RgbImage& image)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return Outcome::failure("the window is gone");
    // XGetImage raises a BadMatch error for a window that is not viewable, so this is tested
    // first.
    if (attributes.map_state != IsViewable)
        return Outcome::failure("the window is not viewable");
    if (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)
        return Outcome::failure("the window's visual is not true colour");
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!x)
        return Outcome::failure("XGetImage failed");
    const unsigned long red = x->red_mask ? x->red_mask : attributes.visual->red_mask;
    const unsigned long green = x->green_mask ? x->green_mask : attributes.visual->green_mask;
    const unsigned long blue = x->blue_mask ? x->blue_mask : attributes.visual->blue_mask;
    image = RgbImage(attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int col = 0; col < attributes.width; ++col)
        {
            const unsigned long pixel = XGetPixel(x, col, y);
            image.set(col, y, {channel(pixel, red), channel(pixel, green), channel(pixel, blue)});
        }
    XDestroyImage(x);
    return {};
}

} // namespace vst3host
