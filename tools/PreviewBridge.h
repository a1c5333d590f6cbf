#pragma once
// The preview's bridge between a live plug-in instance and the author's own browser: a
// loopback HTTP server that serves the product's folder, gives every page it serves a small
// script speaking the editor's messages over HTTP, and a web view backend that the instance's
// editor uses in place of an embedded view. Scripts the instance evaluates reach every open
// page in order; what a page posts reaches the instance on its main thread, in order.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "IWebView.h"

namespace zorvane_tool
{

class PreviewBridge
{
public:
    // Serves directory; port 0: the operating system picks one. Throws std::runtime_error when
    // the port cannot be bound.
    PreviewBridge(const std::filesystem::path& directory, int port);
    ~PreviewBridge();
    PreviewBridge(const PreviewBridge&) = delete;
    PreviewBridge& operator=(const PreviewBridge&) = delete;

    int getPort() const { return port; }

    // From the instance (main thread): open pages go to path (their server's address is
    // replaced by ours) and scripts sent for the page before are dropped; scripts for the page.
    void loadPage(const std::string& url);
    void evaluate(const std::string& script);

    // What pages reported since the last call, in order: a page message's JSON text, or an
    // empty string for "a page finished loading".
    std::vector<std::string> takeEvents();

    // A backend factory for the instance's editor: every web view it makes is this bridge.
    iplug::WebViewBackendFactory backendFactory();

    // Scripts kept for a page that has not fetched them; a page that falls further behind is
    // reloaded.
    static constexpr size_t kMaxQueuedScripts = 4096;
    // How long a page's request for scripts waits for one.
    static constexpr int kPollSeconds = 10;

private:
    httplib::Server::HandlerResponse screen(const httplib::Request& request,
                                            httplib::Response& response) const;
    void serveFile(const httplib::Request& request, httplib::Response& response) const;
    void serveScripts(const httplib::Request& request, httplib::Response& response);
    void receive(const httplib::Request& request, httplib::Response& response, bool loaded);

    std::filesystem::path root;
    httplib::Server server;
    int port = -1;
    std::thread serverThread;

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 1;  // one per page load the instance asked for
    uint64_t firstQueued = 1; // the sequence number of scripts.front()
    std::deque<std::string> scripts;
    std::string pagePath = "/index.html";
    std::vector<std::string> events;
    bool stopping = false;
};

} // namespace zorvane_tool
