/*
 * Reduces a URL to one lower-case string that plain equality can compare, with an empty string for
 * whatever fails to parse or has no host.
 */
#include "Origin.h"

#include <glib.h>

#include <memory>

namespace iplug::webview_helper
{

namespace
{

std::string lower(const char* text)
{
    std::unique_ptr<char, decltype(&g_free)> folded(g_ascii_strdown(text, -1), &g_free);
    return folded.get();
}

} // namespace

std::string OriginOf(const std::string& url)
{
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    if (!uri)
        return {};
    const std::string scheme = lower(g_uri_get_scheme(uri.get()));
    if (scheme == "blob")
    {
        const char* inner = g_uri_get_path(uri.get());
        return inner && g_str_has_prefix(inner, "http") ? OriginOf(inner) : std::string();
    }
    if (scheme != "http" && scheme != "https")
        return {};
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host)
        return {};
    int port = g_uri_get_port(uri.get());
    if (port < 0)
        port = scheme == "http" ? 80 : 443;
    std::string name = lower(host);
    if (name.find(':') != std::string::npos)
        name = "[" + name + "]";
    return scheme + "://" + name + ":" + std::to_string(port);
}

bool IsBlankDocument(const std::string& url)
{
    return url == "about:blank" || url == "about:srcdoc";
}

} // namespace iplug::webview_helper
