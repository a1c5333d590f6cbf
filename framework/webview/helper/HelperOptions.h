#pragma once
// The helper's command line: --socket FD --parent XID --width W --height H [--scale S].
#include <optional>
#include <string>

namespace iplug::webview_helper
{

struct HelperOptions
{
    int socketFd = -1;
    unsigned long parentWindow = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
};

// The options, or nothing with a one-line reason in error.
std::optional<HelperOptions> ParseOptions(int argc, const char* const* argv, std::string& error);

// Sizes the helper accepts, in CSS pixels and as a content scale; the same bounds hold for the
// "size" message.
inline constexpr int kMaxViewPixels = 16384;
inline constexpr double kMaxScale = 8.0;
bool ValidViewSize(double width, double height, double scale);

} // namespace iplug::webview_helper
