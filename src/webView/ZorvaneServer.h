#pragma once
// Serves the product's directory to the editor's web view over loopback HTTP, on a port the
// operating system picks. Only requests that name this server by its loopback address, that
// no other site's page made, and that stay inside the directory are answered. The server runs
// while an editor is open: it is stopped when the editor closes and started again with the
// next one, on the same port when that is still free, so that the page keeps its address.
#include <memory>
#include <string>
#include <vector>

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

    // Serves directory at "/" and starts listening on a new thread; no-op while started.
    // After a stop it starts again, on the port it had when that is free.
    void start(const std::string& directory);
    // Ends the accept loop of a started server and waits for its threads; no-op otherwise.
    void stop();
    // Ends the accept loop without waiting: the server's threads end by themselves once the
    // requests under way are answered (a browser may hold a connection for a second), so an
    // editor's close never waits for them. isStarted() is false from here on.
    void stopSoon();

    // The bound port, -1 when binding failed; meaningful after start.
    int getPort() const { return port; }
    bool isStarted() const;

private:
    // One start's server and its threads: a server stopped soon may still be answering while
    // the next start's one listens.
    struct Run;
    static void finish(Run& run);
    // Joins the threads of stopped servers that have ended.
    void joinEnded();

    std::unique_ptr<Run> running;
    std::vector<std::unique_ptr<Run>> ending;
    int port = -1;
};
