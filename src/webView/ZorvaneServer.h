#pragma once
// Serves the product's directory to the editor's web view over loopback HTTP, on a port the
// operating system picks. Only requests that name this server by its loopback address, that
// no other site's page made, and that stay inside the directory are answered.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

class ZorvaneServer
{
public:
    // Threads that answer requests: one page and its few files need no more, and every open
    // editor has a server of its own.
    static constexpr size_t workerThreads = 2;

    ZorvaneServer();
    ~ZorvaneServer();
    ZorvaneServer(const ZorvaneServer&) = delete;
    ZorvaneServer& operator=(const ZorvaneServer&) = delete;

    // Serves directory at "/" and starts listening on a new thread. Call at most once.
    void start(const std::string& directory);
    // Body of the server thread: the accept loop on the bound socket.
    void run();
    // Ends the accept loop of a started server and joins its thread; no-op otherwise.
    void stop();

    // The bound port, -1 when binding failed; meaningful after start.
    int getPort() const { return port; }
    bool isStarted() const { return serverThread.joinable(); }

private:
    httplib::Server::HandlerResponse screenRequest(const httplib::Request& request,
                                                   httplib::Response& response) const;

    httplib::Server server;
    int port = -1;
    std::string mountDirectory;
    std::thread serverThread;
    // The served directory with symbolic links resolved; empty when it does not exist.
    std::filesystem::path servedRoot;
    std::atomic<bool> loopEnded{false};
};
