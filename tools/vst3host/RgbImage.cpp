/*
 * Stores packed 8-bit RGB pixels and answers questions about rectangles of them. The rectangle
 * functions cut their rectangle to the image with clipped and then go through it pixel by pixel
 * with at, so parts outside the image do not count. An empty intersection gives a defined answer
 * instead of a division by zero.
 */
#include "RgbImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vst3host
{

// Negative sizes become 0, which gives an empty image.
RgbImage::RgbImage(int w, int h, Rgb fill) : width(std::max(w, 0)), height(std::max(h, 0))
{
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
    {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
    }
}

Rgb RgbImage::at(int x, int y) const
{
    // Outside the image the answer is black, which a caller cannot tell from a black pixel.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {};
    // In an image 10 wide, the pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

void RgbImage::set(int x, int y, Rgb colour)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    pixels[i] = colour.r;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.b;
}

// Clamps the edges, not the size: in an image 100 wide, x = -10 with width 30 gives left 0 and
// right 20, so width 20. A rectangle wholly outside gets both edges on the same border and size 0.
PixelRect clipped(const RgbImage& image, const PixelRect& rect)
{
    const int left = std::clamp(rect.x, 0, image.width);
    const int top = std::clamp(rect.y, 0, image.height);
    const int right = std::clamp(rect.x + std::max(rect.width, 0), 0, image.width);
    const int bottom = std::clamp(rect.y + std::max(rect.height, 0), 0, image.height);
    return {left, top, right - left, bottom - top};
}

double fractionOf(const RgbImage& image, const PixelRect& rect, Rgb colour, int tolerance)
{
    const PixelRect area = clipped(image, rect);
    const auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    long matching = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
        {
            const Rgb p = image.at(x, y);
            matching += near(p.r, colour.r) && near(p.g, colour.g) && near(p.b, colour.b);
        }
    const long total = static_cast<long>(area.width) * area.height;
    return total > 0 ? static_cast<double>(matching) / static_cast<double>(total) : 0.0;
}

Rgb meanColour(const RgbImage& image, const PixelRect& rect)
{
    const PixelRect area = clipped(image, rect);
    const long total = static_cast<long>(area.width) * area.height;
    if (total == 0)
        return {};
    long r = 0;
    long g = 0;
    long b = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
        {
            const Rgb p = image.at(x, y);
            r += p.r;
            g += p.g;
            b += p.b;
        }
    // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
    const auto mean = [&](long sum) { return static_cast<uint8_t>((sum + total / 2) / total); };
    return {mean(r), mean(g), mean(b)};
}

bool differ(const RgbImage& a, const RgbImage& b, const PixelRect& rect)
{
    if (a.width != b.width || a.height != b.height)
        return true;
    // Clipping to one image is enough, as both have the same size here. An empty area counts as no
    // difference.
    const PixelRect area = clipped(a, rect);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (a.at(x, y) != b.at(x, y))
                return true;
    return false;
}

std::string describe(Rgb colour)
{
    // Seven characters and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    return text;
}

} // namespace vst3host
