#pragma once
// Pictures taken of editor windows, and the few questions tests ask of them: the colour at a
// point, how much of a rectangle has a colour, the mean colour, whether two pictures differ.
#include <cstdint>
#include <string>
#include <vector>

namespace vst3host
{

struct Rgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
    // From 0xRRGGBB.
    static constexpr Rgb hex(uint32_t rgb)
    {
        return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                static_cast<uint8_t>(rgb)};
    }
};

struct PixelRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // rows top to bottom, 3 bytes a pixel

    RgbImage() = default;
    RgbImage(int w, int h, Rgb fill = {});
    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb colour);
    PixelRect bounds() const { return {0, 0, width, height}; }
    bool operator==(const RgbImage&) const = default;
};

// The part of rect inside the image.
PixelRect clipped(const RgbImage& image, const PixelRect& rect);
// 0 to 1: the share of rect's pixels (clipped to the image) whose channels are each within
// tolerance of colour; 0 for an empty rectangle.
double fractionOf(const RgbImage& image, const PixelRect& rect, Rgb colour, int tolerance = 0);
// Rounded per channel; black for an empty rectangle.
Rgb meanColour(const RgbImage& image, const PixelRect& rect);
// True when a pixel of rect differs between a and b, or their sizes differ.
bool differ(const RgbImage& a, const RgbImage& b, const PixelRect& rect);
std::string describe(Rgb colour); // "#RRGGBB", for messages

} // namespace vst3host
