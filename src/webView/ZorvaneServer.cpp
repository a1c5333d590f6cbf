#include "ZorvaneServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

#include "ZorvaneLog.h"

namespace
{
constexpr const char* kLoopbackHost = "127.0.0.1";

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

ZorvaneServer::ZorvaneServer()
{
    // An idle keep-alive connection holds a worker after stop until it times out; keep that
    // short so that destroying the plug-in does not wait for the browser.
    server.set_keep_alive_timeout(1);
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    // A plug-in does not write to its host's standard output: its records go to the log.
    ZORVANE_LOG_VERBOSE() << "creating server";
}

ZorvaneServer::~ZorvaneServer()
{
    stop();
}

void ZorvaneServer::start(const std::string& directory)
{
    mountDirectory = directory;
    if (server.set_mount_point("/", mountDirectory))
    {
        std::error_code error;
        servedRoot = std::filesystem::canonical(mountDirectory, error);
        if (error)
            servedRoot.clear();
        ZORVANE_LOG_VERBOSE() << "serving " << mountDirectory;
    }

    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response)
        { return screenRequest(request, response); });
    server.Get("/stop", [this](const httplib::Request&, httplib::Response&) { server.stop(); });

    port = server.bind_to_any_port(kLoopbackHost);
    try
    {
        serverThread = std::thread([this] { run(); });
    }
    catch (const std::system_error& e)
    {
        zorvane::LogInfo() << "Zorvane server: thread could not start: " << e.what();
    }
}

void ZorvaneServer::run()
{
    server.listen_after_bind();
    loopEnded = true;
}

void ZorvaneServer::stop()
{
    if (!serverThread.joinable())
        return;
    // The library ignores stop until its accept loop has begun, and the thread may not have
    // reached it yet: repeat until the loop has ended.
    while (!loopEnded)
    {
        server.stop();
        if (!loopEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    serverThread.join();
}

httplib::Server::HandlerResponse ZorvaneServer::screenRequest(const httplib::Request& request,
                                                              httplib::Response& response) const
{
    using Result = httplib::Server::HandlerResponse;
    // Another web page may reach us through a host name that resolves to the loopback address
    // (DNS rebinding); its requests carry that name and are refused.
    if (!isHostAllowed(request) || isCrossSite(request))
    {
        response.status = 403;
        return Result::Handled;
    }
    if (request.path == "/stop" || servedRoot.empty())
        return Result::Unhandled;
    if (!isPathInside(request.path))
    {
        response.status = 404;
        return Result::Handled;
    }
    return Result::Unhandled;
}

bool ZorvaneServer::isHostAllowed(const httplib::Request& request) const
{
    if (!request.has_header("Host"))
        return false;
    const auto host = toLower(request.get_header_value("Host"));
    const auto portText = ":" + std::to_string(port);
    return host == kLoopbackHost + portText || host == "localhost" + portText;
}

bool ZorvaneServer::isCrossSite(const httplib::Request& request)
{
    // Browsers mark requests that another site's page makes (an image or script pointing here,
    // say); only the web view's own navigations and the page's own requests are served.
    if (!request.has_header("Sec-Fetch-Site"))
        return false;
    const auto site = toLower(request.get_header_value("Sec-Fetch-Site"));
    return site != "same-origin" && site != "none";
}

bool ZorvaneServer::isPathInside(const std::string& requestPath) const
{
    // The path arrives percent-decoded; an embedded NUL would cut the name short when opened.
    if (requestPath.empty() || requestPath.front() != '/' ||
        requestPath.find('\0') != std::string::npos)
        return false;
    auto relative = requestPath.substr(1);
    if (relative.empty() || relative.back() == '/')
        relative += "index.html";

    // Resolving symbolic links and ".." catches links that point out of the directory too.
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(servedRoot / relative, error);
    return !error && isWithin(servedRoot, resolved);
}
