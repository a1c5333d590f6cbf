/*
 * Stands in for a native web view by serving the editor's pages to a browser over loopback HTTP
 * and carrying messages both ways. Scripts from the instance are queued and numbered, and the page
 * collects them by long poll; what the page posts becomes an event, which the backend's Poll hands
 * to the view on its caller's thread. Request handlers run on the server's threads, so one mutex
 * guards the queue, the events, the page path and the generation. Each page load starts a new
 * generation, which tells requests of an earlier page from those of the present one.
 */
#include "PreviewBridge.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "LoopbackScreen.h"

namespace zorvane_tool
{

namespace
{
constexpr const char* kPrefix = "/.zorvane/";

// What every served page runs before its own scripts: IPlugSendMsg posts to the bridge (in
// order, one request at a time), and the scripts the instance evaluates come back through a
// long poll, from firstScript on; a page the instance has reloaded (or that fell behind) loads
// again.
constexpr const char* kPageScript = R"(
(function () {
    "use strict";
    let sending = Promise.resolve();
    const post = (what, body) => {
        sending = sending
            .then(() => fetch("/.zorvane/" + what + "?generation=" + generation,
                              { method: "POST", headers: { "Content-Type": "text/plain" }, body }))
            .catch((error) => console.error("zorvane preview:", error));
    };
    window.IPlugSendMsg = (message) => post("message", JSON.stringify(message));
    async function poll() {
        let after = firstScript;
        for (;;) {
            let answer;
            try {
                const response = await fetch("/.zorvane/scripts?generation=" + generation +
                                             "&after=" + after, { cache: "no-store" });
                answer = await response.json();
            } catch (error) {
                await new Promise((resolve) => setTimeout(resolve, 500));
                continue;
            }
            if (answer.page) {
                location.replace(answer.page);
                return;
            }
            for (const script of answer.scripts) {
                try {
                    (0, eval)(script);
                } catch (error) {
                    console.error("zorvane preview: a script from the plug-in failed:", error);
                }
            }
            after = answer.next;
        }
    }
    window.addEventListener("load", () => {
        post("loaded", "");
        poll();
    });
})();
)";

// Keys are compared exactly as the extension is spelled, dot included, so ".PNG" finds nothing and
// is served as plain bytes. The table is built once and only read afterwards, which lets several
// server threads use it without a lock.
const std::map<std::string, std::string>& contentTypes()
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},
    };
    return types;
}

// The page script goes first into the head, so that it is there before the page's own.
std::string withPageScript(const std::string& html)
{
    const std::string tag = "<script src=\"/.zorvane/bridge.js\"></script>";
    // Searching for the tag's opening and then for its closing bracket copes with attributes on
    // the head. Without a head the script goes before the whole text, which still runs it ahead of
    // the page's scripts.
    const size_t head = html.find("<head");
    const size_t close = head == std::string::npos ? std::string::npos : html.find('>', head);
    if (close == std::string::npos)
        return tag + html;
    return html.substr(0, close + 1) + tag + html.substr(close + 1);
}

bool originAllowed(const httplib::Request& request, int port)
{
    // Browsers leave this header out of ordinary same-origin GET requests, and command-line
    // clients usually send none, so its absence cannot count against a request. When it is
    // present, the port must match too: with port 8080, an origin on localhost port 8081 is
    // refused.
    if (!request.has_header("Origin"))
        return true;
    const std::string origin = request.get_header_value("Origin");
    const std::string portText = ":" + std::to_string(port);
    return origin == std::string("http://") + zorvane::loopback::kHost + portText ||
           origin == "http://localhost" + portText;
}

// A missing, unreadable or too large number counts as 0 instead of throwing out of a request
// handler. For "after", 0 asks for the scripts from number 1 on.
uint64_t numberParameter(const httplib::Request& request, const char* name)
{
    if (!request.has_param(name))
        return 0;
    try
    {
        return std::stoull(request.get_param_value(name));
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Keeps references to the view and the bridge without owning either, so both must outlive it.
// There is no native window, hence the null from Open and the empty sizing and scrolling methods.
class BridgeBackend : public iplug::IWebViewBackend
{
public:
    BridgeBackend(iplug::IWebView& view, PreviewBridge& server) : owner(view), bridge(server) {}

    void* Open(void*, const iplug::WebViewBounds&, bool) override { return nullptr; }
    void Close() override {}
    void LoadURL(const std::string& url) override { bridge.loadPage(url); }
    void Evaluate(const std::string& script) override { bridge.evaluate(script); }
    void SetBounds(const iplug::WebViewBounds&) override {}
    void EnableScroll(bool) override {}
    void Poll() override
    {
        // The whole list is taken before the first handler runs, so the bridge's mutex is free by
        // then. A handler may therefore call LoadURL or Evaluate, which lock that same mutex.
        for (const auto& event : bridge.takeEvents())
        {
            // A handler may close the view, which ends this backend's part.
            if (owner.GetWebViewBackend() != this)
                return;
            // An empty string is the mark for "the page has loaded". It cannot be mistaken for a
            // message, because receive does not queue empty bodies.
            if (event.empty())
                owner.NotifyLoaded();
            else
                owner.NotifyMessage(event);
        }
    }

private:
    iplug::IWebView& owner;
    PreviewBridge& bridge;
};
} // namespace

PreviewBridge::PreviewBridge(const std::filesystem::path& directory, int requestedPort)
{
    std::error_code error;
    // The canonical path is absolute and free of links, so later lookups do not depend on the
    // working directory; a folder that does not exist is reported here.
    root = std::filesystem::canonical(directory, error);
    if (error)
        throw std::runtime_error("cannot serve " + directory.string() + ": " + error.message());
    // An idle kept-alive connection occupies a server thread, so it is given up after one second.
    server.set_keep_alive_timeout(1);
    server.set_payload_max_length(4 * 1024 * 1024);
    // Runs ahead of the routes, so a route added later is screened as well.
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response)
        { return screen(request, response); });
    server.Get("/.zorvane/bridge.js",
               [this](const httplib::Request&, httplib::Response& response)
               {
                   // The generation and the first number are read under one lock, so they belong
                   // to the same load. With firstQueued at 5 and scripts 5, 6 and 7 queued, the
                   // page is given 7 and waits for 8; while firstQueued is 1 it is given 0 and
                   // receives everything.
                   std::lock_guard<std::mutex> lock(mutex);
                   // A page gets the whole history while it is complete. Once the oldest
                   // scripts are gone it starts from the present: the state it missed comes
                   // from the instance when the page says it is ready, and asking for the lost
                   // history would only load the page again, and again.
                   const uint64_t first = firstQueued == 1 ? 0 : firstQueued + scripts.size() - 1;
                   response.set_header("Cache-Control", "no-store");
                   response.set_content("const generation = " + std::to_string(generation) +
                                            ";\nconst firstScript = " + std::to_string(first) +
                                            ";" + kPageScript,
                                        "text/javascript; charset=utf-8");
               });
    server.Get("/.zorvane/scripts",
               [this](const httplib::Request& request, httplib::Response& response)
               { serveScripts(request, response); });
    server.Post("/.zorvane/message",
                [this](const httplib::Request& request, httplib::Response& response)
                { receive(request, response, false); });
    server.Post("/.zorvane/loaded",
                [this](const httplib::Request& request, httplib::Response& response)
                { receive(request, response, true); });
    // Handlers are tried in the order they were registered, so this catch-all has to stay behind
    // the bridge's own GET routes.
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response)
               { serveFile(request, response); });
    // Both ways of binding end in one value: the port in use, or -1 on failure.
    port =
        requestedPort == 0
            ? server.bind_to_any_port(zorvane::loopback::kHost)
            : (server.bind_to_port(zorvane::loopback::kHost, requestedPort) ? requestedPort : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + std::string(zorvane::loopback::kHost) +
                                 (requestedPort == 0 ? "" : ":" + std::to_string(requestedPort)));
    // Binding comes before the thread starts, so a port that is taken throws to the constructor's
    // caller, and the handlers read root and port only after both are set.
    serverThread = std::thread([this] { server.listen_after_bind(); });
}

PreviewBridge::~PreviewBridge()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so that a poll about to wait cannot miss it. Without this flag,
        // joining the server thread could last until the open long polls run out.
        stopping = true;
    }
    changed.notify_all();
    // The library ignores stop until its accept loop has begun.
    while (serverThread.joinable() && !server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    // The handlers use this object's members, so the thread must have ended before those are
    // destroyed.
    if (serverThread.joinable())
        serverThread.join();
}

httplib::Server::HandlerResponse PreviewBridge::screen(const httplib::Request& request,
                                                       httplib::Response& response) const
{
    using Result = httplib::Server::HandlerResponse;
    if (!zorvane::loopback::isHostAllowed(request, port) ||
        zorvane::loopback::isCrossSite(request) || !originAllowed(request, port))
    {
        response.status = 403;
        return Result::Handled;
    }
    return Result::Unhandled;
}

void PreviewBridge::serveFile(const httplib::Request& request, httplib::Response& response) const
{
    // The bridge's own prefix is kept out of the file lookup, so a file of the product under that
    // name is not served.
    if (request.path.rfind(kPrefix, 0) == 0 || !zorvane::loopback::isPathInside(root, request.path))
    {
        response.status = 404;
        return;
    }
    // The leading slash is dropped because joining an absolute path would discard root:
    // "/img/a.png" becomes "img/a.png" below it.
    std::filesystem::path file = root / request.path.substr(1);
    if (request.path.back() == '/')
        file /= "index.html";
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Opening a folder as a stream can succeed on Linux, hence the separate test. An empty file
    // marks only the text stream as failed, not the input, so it is still served, with an empty
    // body.
    if (!in || std::filesystem::is_directory(file))
    {
        response.status = 404;
        return;
    }
    const auto type = contentTypes().find(file.extension().string());
    const std::string contentType =
        type == contentTypes().end() ? "application/octet-stream" : type->second;
    // Keeps the browser from showing a stored copy after the author has edited the file.
    response.set_header("Cache-Control", "no-store");
    response.set_content(contentType.rfind("text/html", 0) == 0 ? withPageScript(text.str())
                                                                : text.str(),
                         contentType);
}

void PreviewBridge::serveScripts(const httplib::Request& request, httplib::Response& response)
{
    const uint64_t pageGeneration = numberParameter(request, "generation");
    const uint64_t after = numberParameter(request, "after");
    nlohmann::json answer;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A page is current if it belongs to this load and has missed nothing. With firstQueued at
        // 5, a page that has run up to 4 can go on with 5, but one at 3 has lost script 4 and must
        // load again.
        const auto current = [&]
        { return pageGeneration == generation && after >= firstQueued - 1; };
        // The lock is released while waiting. The wait ends early on shutdown, on a new page load
        // or on a script the page has not seen; when the time runs out the answer is an empty
        // list, and the page simply asks again.
        changed.wait_for(
            lock, std::chrono::seconds(kPollSeconds),
            [&] { return stopping || !current() || firstQueued + scripts.size() - 1 > after; });
        // Asked again after the wait, since a page load may have happened in the meantime.
        if (!current())
            answer = {{"page", pagePath}};
        else
        {
            const uint64_t last = firstQueued + scripts.size() - 1;
            answer = {{"next", last}, {"scripts", nlohmann::json::array()}};
            // Script numbers start at firstQueued, so subtracting it gives the index; the test
            // above ensures that after + 1 is not below it. With numbers 1 to 3 queued and after
            // at 1, scripts 2 and 3 are sent and next is 3.
            for (uint64_t sequence = after + 1; sequence <= last; ++sequence)
                answer["scripts"].push_back(scripts[static_cast<size_t>(sequence - firstQueued)]);
        }
    }
    response.set_header("Cache-Control", "no-store");
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them, and the
    // page would get no scripts.
    response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

void PreviewBridge::receive(const httplib::Request& request, httplib::Response& response,
                            bool loaded)
{
    {
        // The generation test and the queuing share one lock, so no page load can slip in between
        // them.
        std::lock_guard<std::mutex> lock(mutex);
        // A page of an earlier load speaks of what is no longer shown.
        if (numberParameter(request, "generation") != generation)
        {
            response.status = 409;
            return;
        }
        if (loaded)
            events.emplace_back();
        else if (!request.body.empty())
            events.push_back(request.body);
    }
    // This status says that the event was accepted, not that it was handled: that happens at the
    // backend's next Poll. An empty message is accepted too, but not queued.
    response.status = 204;
}

void PreviewBridge::loadPage(const std::string& url)
{
    // The instance names its own server's address; the path is what the page is.
    std::string path = url;
    if (const size_t scheme = path.find("://"); scheme != std::string::npos)
    {
        // Skipping the three characters of "://" makes the next slash the one that ends the host
        // part; an address without such a slash means the root page.
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Numbering restarts at 1 with each load, so script numbers mean something only together
        // with their generation. Raising it also makes waiting polls of the earlier page answer
        // with the new path.
        ++generation;
        scripts.clear();
        firstQueued = 1;
        pagePath = path.empty() || path.front() != '/' ? "/" + path : path;
    }
    changed.notify_all();
}

void PreviewBridge::evaluate(const std::string& script)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        scripts.push_back(script);
        // A page this far behind loads again rather than running a partial history.
        if (scripts.size() > kMaxQueuedScripts)
        {
            // Dropping the oldest script and raising firstQueued belong together: the remaining
            // scripts keep their numbers, and a page that still needed the dropped one is
            // recognised as behind.
            scripts.pop_front();
            ++firstQueued;
        }
    }
    changed.notify_all();
}

std::vector<std::string> PreviewBridge::takeEvents()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> taken;
    // Swapping leaves the shared list empty and holds the lock only briefly; each event is handed
    // out once, in the order it arrived.
    taken.swap(events);
    return taken;
}

iplug::WebViewBackendFactory PreviewBridge::backendFactory()
{
    // The factory and the backends it makes point back to this bridge, so it must outlive them.
    return [this](iplug::IWebView& owner) -> std::unique_ptr<iplug::IWebViewBackend>
    { return std::make_unique<BridgeBackend>(owner, *this); };
}

} // namespace zorvane_tool
