#include "LoopbackScreen.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace zorvane::loopback
{

namespace
{
std::string toLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// True when path equals root or lies below it (both already canonical).
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path)
{
    auto rootIt = root.begin();
    auto pathIt = path.begin();
    for (; rootIt != root.end(); ++rootIt, ++pathIt)
    {
        // A trailing separator of root yields an empty last element.
        if (rootIt->empty())
            continue;
        if (pathIt == path.end() || *rootIt != *pathIt)
            return false;
    }
    return true;
}
} // namespace

bool isHostAllowed(const httplib::Request& request, int port)
{
    if (!request.has_header("Host"))
        return false;
    const auto host = toLower(request.get_header_value("Host"));
    // Appended rather than ":" + string&&, on which GCC 12 at -O3 warns falsely (-Wrestrict).
    std::string portText = ":";
    portText += std::to_string(port);
    return host == kHost + portText || host == "localhost" + portText;
}

bool isCrossSite(const httplib::Request& request)
{
    // Only the view's own navigations and the page's own requests are served.
    if (!request.has_header("Sec-Fetch-Site"))
        return false;
    const auto site = toLower(request.get_header_value("Sec-Fetch-Site"));
    return site != "same-origin" && site != "none";
}

bool isPathInside(const std::filesystem::path& root, const std::string& requestPath)
{
    // An embedded NUL would cut the name short when opened.
    if (root.empty() || requestPath.empty() || requestPath.front() != '/' ||
        requestPath.find('\0') != std::string::npos)
        return false;
    auto relative = requestPath.substr(1);
    if (relative.empty() || relative.back() == '/')
        relative += "index.html";
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(root / relative, error);
    return !error && isWithin(root, resolved);
}

} // namespace zorvane::loopback
