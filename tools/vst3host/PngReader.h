#pragma once
// Screenshots read back: 8-bit RGB PNGs as writePng makes them (any of PNG's row filters, no
// interlacing), for comparing a picture with one kept before.
#include <string>

#include "Outcome.h"
#include "RgbImage.h"

namespace vst3host
{

Outcome readPng(const std::string& path, RgbImage& image);

} // namespace vst3host
