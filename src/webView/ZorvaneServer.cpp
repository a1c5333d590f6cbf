#include "ZorvaneServer.h"

#include <chrono>
#include <system_error>

#include "LoopbackScreen.h"
#include "ZorvaneLog.h"

ZorvaneServer::ZorvaneServer()
{
    // An idle keep-alive connection holds a worker until it times out: with two workers, a
    // web engine's idle connections would queue the page's other files for seconds (a blank
    // editor meanwhile), and destroying the plug-in would wait for the browser. On loopback a
    // connection per request costs nothing.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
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
    }

    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response)
        { return screenRequest(request, response); });
    server.Get("/stop", [this](const httplib::Request&, httplib::Response&) { server.stop(); });

    port = server.bind_to_any_port(zorvane::loopback::kHost);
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
    if (!zorvane::loopback::isHostAllowed(request, port) || zorvane::loopback::isCrossSite(request))
    {
        response.status = 403;
        return Result::Handled;
    }
    if (request.path == "/stop" || servedRoot.empty())
        return Result::Unhandled;
    if (!zorvane::loopback::isPathInside(servedRoot, request.path))
    {
        response.status = 404;
        return Result::Handled;
    }
    return Result::Unhandled;
}
