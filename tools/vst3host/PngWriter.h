#pragma once
// Screenshots as files: an 8-bit RGB PNG, deflated with zlib.
#include <string>

#include "Outcome.h"
#include "RgbImage.h"

namespace vst3host
{

Outcome writePng(const RgbImage& image, const std::string& path);

} // namespace vst3host
