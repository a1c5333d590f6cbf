#include "ZorvaneServer.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include <httplib.h>

#include "LoopbackScreen.h"
#include "ZorvaneLog.h"

namespace
{
// How often an accept loop with nothing to accept looks whether it was asked to end.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);

// The workers, and the accept loop's idle tick: the library ignores a stop asked for before
// its loop began, so the loop takes a wanted stop up itself.
class Workers final : public httplib::ThreadPool
{
public:
    explicit Workers(std::function<void()> idle)
        : httplib::ThreadPool(ZorvaneServer::workerThreads), onIdle(std::move(idle))
    {
    }
    void on_idle() override { onIdle(); }

private:
    std::function<void()> onIdle;
};
} // namespace

struct ZorvaneServer::Run
{
    httplib::Server server;
    std::thread thread;
    // The served directory with symbolic links resolved; empty when it does not exist.
    std::filesystem::path servedRoot;
    int port = -1;
    std::atomic<bool> stopWanted{false};
    std::atomic<bool> loopEnded{false};

    httplib::Server::HandlerResponse screen(const httplib::Request& request,
                                            httplib::Response& response) const
    {
        using Result = httplib::Server::HandlerResponse;
        if (!zorvane::loopback::isHostAllowed(request, port) ||
            zorvane::loopback::isCrossSite(request))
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
};

ZorvaneServer::ZorvaneServer() = default;

ZorvaneServer::~ZorvaneServer()
{
    stop();
}

bool ZorvaneServer::isStarted() const
{
    return running && running->thread.joinable();
}

void ZorvaneServer::start(const std::string& directory)
{
    joinEnded();
    if (isStarted())
        return;
    running.reset();
    // A stopped server still listening would keep the port from this one: one whose loop has
    // begun closes its socket now; one stopped before its loop began is waited for, which
    // takes only until its thread runs (it has no connection yet).
    for (auto& run : ending)
    {
        run->server.stop();
        if (!run->server.is_running())
            finish(*run);
    }
    joinEnded();
    auto run = std::make_unique<Run>();
    Run* self = run.get();
    httplib::Server& server = run->server;
    // An idle keep-alive connection holds a worker until it times out: with two workers, a
    // web engine's idle connections would queue the page's other files for seconds (a blank
    // editor meanwhile), and destroying the plug-in would wait for the browser. On loopback a
    // connection per request costs nothing.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.new_task_queue = [self]
    {
        return new Workers(
            [self]
            {
                if (self->stopWanted)
                    self->server.stop();
            });
    };
    server.set_idle_interval(kStopCheckInterval);
    if (server.set_mount_point("/", directory))
    {
        std::error_code error;
        self->servedRoot = std::filesystem::canonical(directory, error);
        if (error)
            self->servedRoot.clear();
    }
    server.set_pre_routing_handler(
        [self](const httplib::Request& request, httplib::Response& response)
        { return self->screen(request, response); });
    server.Get("/stop",
               [self](const httplib::Request&, httplib::Response&) { self->server.stop(); });

    // The port of the last start is taken again when nothing else holds it: its connections
    // that are still closing do not count. Unlike the library's default, no other socket may
    // share the port with us.
    server.set_socket_options(
        [](int socket)
        {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    self->port = port > 0 && server.bind_to_port(zorvane::loopback::kHost, port)
                     ? port
                     : server.bind_to_any_port(zorvane::loopback::kHost);
    port = self->port;
    try
    {
        run->thread = std::thread(
            [self]
            {
                self->server.listen_after_bind();
                self->loopEnded = true;
            });
    }
    catch (const std::system_error& e)
    {
        zorvane::LogInfo() << "Zorvane server: thread could not start: " << e.what();
    }
    running = std::move(run);
}

void ZorvaneServer::stopSoon()
{
    joinEnded();
    if (!isStarted())
        return;
    running->stopWanted = true;
    // Ends a loop that has begun; one that has not ends at its first idle tick.
    running->server.stop();
    ending.push_back(std::move(running));
}

void ZorvaneServer::stop()
{
    stopSoon();
    for (auto& run : ending)
        finish(*run);
    ending.clear();
    running.reset();
}

void ZorvaneServer::finish(Run& run)
{
    if (!run.thread.joinable())
        return;
    // The library ignores stop until its accept loop has begun, and the thread may not have
    // reached it yet: repeat until the loop has ended.
    while (!run.loopEnded)
    {
        run.server.stop();
        if (!run.loopEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.thread.join();
}

void ZorvaneServer::joinEnded()
{
    for (auto it = ending.begin(); it != ending.end();)
    {
        if ((*it)->loopEnded)
        {
            finish(**it);
            it = ending.erase(it);
        }
        else
            ++it;
    }
}
