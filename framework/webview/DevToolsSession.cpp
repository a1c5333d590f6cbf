/*
 * Matches DevTools answers to the commands that caused them and moves everything else to the
 * thread that calls Dispatch. Post numbers a command and records it in mPending; the reader thread
 * parses each incoming message and Route either stores it for a waiting Call, queues it for
 * Dispatch or drops it. One mutex guards these tables, and it is released before handlers run or
 * the pipe is written. Nothing is received until Start has launched the reader.
 */
#include "DevToolsSession.h"

#include <utility>
#include <vector>

#include "IPlugLog.h"

namespace iplug
{

DevToolsSession::DevToolsSession(std::unique_ptr<DevToolsPipe> pipe) : mPipe(std::move(pipe)) {}

DevToolsSession::~DevToolsSession()
{
    Stop();
}

void DevToolsSession::Start()
{
    if (!mReader.joinable())
        mReader = std::thread([this] { ReadLoop(); });
}

void DevToolsSession::Stop()
{
    // The interrupt has to come before the join, since the reader may be blocked in Read with no
    // data coming.
    mPipe->Interrupt();
    if (mReader.joinable())
        mReader.join();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
    }
    mAnswered.notify_all();
}

int DevToolsSession::Post(const std::string& method, const Json& params,
                          const std::string& sessionId, PendingCommand pending)
{
    if (mClosed)
        return 0;
    Json command = {{"method", method}, {"params", params}};
    if (!sessionId.empty())
        command["sessionId"] = sessionId;
    int id;
    {
        // The entry is recorded before sending because the reader may see the answer before Send
        // returns, and Route drops ids it does not find here.
        std::lock_guard<std::mutex> lock(mMutex);
        id = mNextId++;
        mPending.emplace(id, std::move(pending));
    }
    command["id"] = id;
    if (!mPipe->Send(command.dump(), sendTimeout))
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPending.erase(id);
        return 0;
    }
    return id;
}

bool DevToolsSession::Send(const std::string& method, const Json& params,
                           const std::string& sessionId, ResponseHandler onResponse)
{
    return Post(method, params, sessionId, PendingCommand{method, std::move(onResponse), false}) !=
           0;
}

std::optional<DevToolsSession::Json> DevToolsSession::Call(const std::string& method,
                                                           const Json& params,
                                                           const std::string& sessionId,
                                                           std::chrono::milliseconds timeout)
{
    const int id = Post(method, params, sessionId, PendingCommand{method, nullptr, true});
    if (id == 0)
        return std::nullopt;
    std::unique_lock<std::mutex> lock(mMutex);
    // The mutex is free during the wait, so Route can store the answer. An answer that arrived
    // before the session closed is still returned.
    mAnswered.wait_for(lock, timeout, [&] { return mAnswers.count(id) > 0 || mClosed; });
    auto answer = mAnswers.find(id);
    if (answer == mAnswers.end())
    {
        mPending.erase(id); // a late answer is dropped
        return std::nullopt;
    }
    Json response = std::move(answer->second);
    mAnswers.erase(answer);
    return response;
}

void DevToolsSession::Dispatch(const std::function<bool(const Json& event)>& onEvent)
{
    std::deque<InboxEntry> entries;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Swapping the queue out lets handlers run without the mutex, so they can send commands
        // themselves. Messages that arrive meanwhile wait for the next Dispatch.
        entries.swap(mInbox);
    }
    for (auto& entry : entries)
    {
        if (entry.handler)
            entry.handler(entry.message);
        else if (!onEvent(entry.message))
            return;
    }
}

void DevToolsSession::ReadLoop()
{
    std::string text;
    while (mPipe->Read(text) == DevToolsPipe::ReadStatus::Message)
    {
        // The false argument makes a parse error yield a discarded value instead of an exception.
        Json message = Json::parse(text, nullptr, false);
        if (message.is_discarded() || !message.is_object())
        {
            iplug::Log() << "Zorvane web view: unreadable message from the browser";
            continue;
        }
        // An exception leaving the thread function would terminate the process, so a message of
        // unexpected shape costs only itself.
        try
        {
            Route(std::move(message));
        }
        catch (const nlohmann::json::exception& e)
        {
            iplug::Log() << "Zorvane web view: unexpected message from the browser: "
                               << e.what();
        }
    }
    {
        // Setting the flag under the mutex keeps a Call from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
    }
    mAnswered.notify_all();
}

void DevToolsSession::Route(Json message)
{
    const auto id = message.find("id");
    if (id == message.end())
    {
        if (message.contains("method"))
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mInbox.push_back({nullptr, std::move(message)});
        }
        return;
    }
    if (!id->is_number_integer())
        return;

    std::string failedMethod;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto pending = mPending.find(id->get<int>());
        if (pending == mPending.end())
            return;
        // For example, the answer to id 7 moves from mPending to mAnswers while its Call waits;
        // had that Call timed out, id 7 would be gone and the lookup above would have returned.
        if (pending->second.awaited)
        {
            mAnswers.emplace(pending->first, std::move(message));
            mPending.erase(pending);
            mAnswered.notify_all();
            return;
        }
        if (pending->second.handler)
            mInbox.push_back({std::move(pending->second.handler), std::move(message)});
        else if (message.contains("error"))
            failedMethod = pending->second.method;
        // The method name was copied out above because this erases the entry that holds it, and
        // the logging happens after the lock is released.
        mPending.erase(pending);
    }
    if (!failedMethod.empty())
    {
        const auto& error = message["error"];
        iplug::Log() << "Zorvane web view: " << failedMethod << " failed: "
                           << (error.is_object() ? error.value("message", std::string())
                                                 : error.dump());
    }
}

} // namespace iplug
