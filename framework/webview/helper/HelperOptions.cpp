/*
 * Reads the command line as pairs of name and value, stopping at the first fault with a reason in
 * error. Only then is the set checked as a whole: required options, size bounds, and a descriptor
 * that is really open. The scale may be left out and keeps its default.
 */
#include "HelperOptions.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace iplug::webview_helper
{

namespace
{

// Takes a whole unsigned decimal number: "12px" stops at the p and fails, and a number too large
// for T is an error instead of wrapping.
template <class T> bool parseWhole(std::string_view text, T& value)
{
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseScale(const char* text, double& value)
{
    // strtod rather than from_chars: a locale-free "1.5" is all the plug-in writes, and
    // strtod's leniency is checked by demanding the whole text was used.
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    value = std::strtod(text, &end);
    // The finite check is needed because strtod reads "inf" and "nan" without an error.
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

} // namespace

bool ValidViewSize(double width, double height, double scale)
{
    // The scaled size is bounded as well: 10000 CSS pixels pass at scale 1, but at scale 2 they
    // make 20000 and fail. NaN fails each comparison, so it is refused too.
    return width >= 1 && width <= kMaxViewPixels && height >= 1 && height <= kMaxViewPixels &&
           scale > 0 && scale <= kMaxScale && width * scale <= kMaxViewPixels &&
           height * scale <= kMaxViewPixels;
}

std::optional<HelperOptions> ParseOptions(int argc, const char* const* argv, std::string& error)
{
    HelperOptions options;
    bool haveSocket = false, haveParent = false, haveWidth = false, haveHeight = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view name = argv[i];
        if (i + 1 >= argc)
        {
            error = "option " + std::string(name) + " needs a value";
            return std::nullopt;
        }
        const char* value = argv[++i];
        bool ok = false;
        // The flag records that a value was parsed, not merely that the name appeared.
        if (name == "--socket")
            ok = haveSocket = parseWhole(value, options.socketFd);
        else if (name == "--parent")
            ok = haveParent = parseWhole(value, options.parentWindow) && options.parentWindow != 0;
        else if (name == "--width")
            ok = haveWidth = parseWhole(value, options.width);
        else if (name == "--height")
            ok = haveHeight = parseWhole(value, options.height);
        else if (name == "--scale")
            ok = parseScale(value, options.scale);
        else
        {
            error = "unknown option " + std::string(name);
            return std::nullopt;
        }
        if (!ok)
        {
            error = "bad value for " + std::string(name) + ": " + value;
            return std::nullopt;
        }
    }
    if (!haveSocket || !haveParent || !haveWidth || !haveHeight)
    {
        error = "usage: zorvane-webview --socket FD --parent XID --width W --height H [--scale S]";
        return std::nullopt;
    }
    // Comes after the required options, so a missing width is reported as missing and not as a
    // size of 0.
    if (!ValidViewSize(options.width, options.height, options.scale))
    {
        error = "view size out of range: " + std::to_string(options.width) + " x " +
                std::to_string(options.height) + " at scale " + std::to_string(options.scale);
        return std::nullopt;
    }
    if (fcntl(options.socketFd, F_GETFD) == -1)
    {
        error = "descriptor " + std::to_string(options.socketFd) + " is not open";
        return std::nullopt;
    }
    return options;
}

} // namespace iplug::webview_helper
