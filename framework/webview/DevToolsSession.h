#pragma once
// Commands and events of the browser's DevTools protocol over a DevToolsPipe. A reader thread
// receives messages; responses wake a waiting Call or are queued with their handler, and events
// are queued, until the main thread collects them in Dispatch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "DevToolsPipe.h"

namespace iplug
{

class DevToolsSession
{
public:
    using Json = nlohmann::json;
    // Receives the whole response message: "result", or "error" with "message".
    using ResponseHandler = std::function<void(const Json& response)>;

    explicit DevToolsSession(std::unique_ptr<DevToolsPipe> pipe);
    ~DevToolsSession();
    DevToolsSession(const DevToolsSession&) = delete;
    DevToolsSession& operator=(const DevToolsSession&) = delete;

    void Start();
    // Ends the reader thread; pending and later calls fail at once.
    void Stop();

    // Sends a command to the browser, or to the attached target sessionId. onResponse runs in
    // Dispatch; an error answer without a handler is logged. Returns false when not sent.
    bool Send(const std::string& method, const Json& params = Json::object(),
              const std::string& sessionId = {}, ResponseHandler onResponse = nullptr);
    // Sends and waits for the answer: nullopt on time-out, when not sent, or when the browser
    // went away.
    std::optional<Json> Call(const std::string& method, const Json& params,
                             const std::string& sessionId, std::chrono::milliseconds timeout);

    // Main thread: hands every queued event to onEvent and runs queued response handlers, in
    // arrival order. When onEvent returns false the rest is dropped and this object is not
    // touched again (the handler may have destroyed it).
    void Dispatch(const std::function<bool(const Json& event)>& onEvent);

    bool IsClosed() const { return mClosed; }

    std::chrono::milliseconds sendTimeout{2000};

private:
    struct PendingCommand
    {
        std::string method;
        ResponseHandler handler;
        bool awaited = false;
    };
    struct InboxEntry
    {
        ResponseHandler handler; // empty for events
        Json message;
    };

    int Post(const std::string& method, const Json& params, const std::string& sessionId,
             PendingCommand pending);
    void ReadLoop();
    void Route(Json message);

    std::unique_ptr<DevToolsPipe> mPipe;
    std::thread mReader;
    std::atomic<bool> mClosed{false};
    std::mutex mMutex;
    std::condition_variable mAnswered;
    int mNextId = 1;
    std::map<int, PendingCommand> mPending;
    std::map<int, Json> mAnswers; // for awaited commands
    std::deque<InboxEntry> mInbox;
};

} // namespace iplug
